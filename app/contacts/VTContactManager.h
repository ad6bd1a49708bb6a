#pragma once

// The contacts singleton. For now it holds the cross-screen flag that tells the directory screens
// they were opened to pick the partner of an IM talk or the receiver of an IM share.
// Read and written on the main thread only.
class VTContactManager final {
 public:
  static VTContactManager& sharedInstance();

  bool selectIm() const { return selectIm_; }
  void setSelectIm(bool selectIm) { selectIm_ = selectIm; }

  VTContactManager(const VTContactManager&) = delete;
  VTContactManager& operator=(const VTContactManager&) = delete;

 private:
  VTContactManager() = default;

  bool selectIm_ = false;
};
