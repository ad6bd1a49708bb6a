// The picture actions: chooseImage with its source sheet and pickers, previewImage and
// getImageByLocalid. Pages get pictures only as local ids that this container stored for them.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "app/core/LocalImageMng.h"
#include "app/core/ValueFields.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/ShareManager.h"
#include "app/core/Utility.h"
#include "app/signin/QNNavController.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"
#include "app/web/PickedPictures.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URLParts.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/ExifReader.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"

namespace {

// The sheet is built from these labels and its handler compares the tapped title with them, so
// both sides must keep using the same constants.
constexpr const char* kTakePhoto = "拍照";
constexpr const char* kNoCamera = "当前设备不支持拍照";
constexpr const char* kFromAlbum = "从手机相册选择";
constexpr const char* kCancel = "取消";

using ValueFields::member;

// Nothing for a number out of range: the parameter error.
std::optional<long> integer(const Value& value, long fallback) { return ValueFields::pageNumber<long>(value, fallback); }


// With mime "image/jpeg" the result starts "data:image/jpeg;base64,". Empty data still gets that
// prefix, so a caller that wants an empty text for no picture must test the data first.
std::string dataURL(const char* mime, const Data& data) {
  return std::string("data:") + mime + ";base64," + NSData_Vantrel::base64Encoding(data);
}

// The size limit of getImageByLocalid in bytes; nothing for a size no byte count holds (the
// parameter error), which would otherwise wrap to a small limit.
std::optional<std::size_t> sizeLimit(const Value& options) {
  const auto read = integer(member(options, "maxSize"), 300);
  if (!read) return std::nullopt;
  // Zero and negative sizes mean the default: maxSize 0 gives 300 * 1024 = 307200 bytes, while
  // maxSize 50 gives 51200.
  const long kilobytes = *read < 1 ? 300 : *read;
  std::size_t bytes = 0;
  // The builtin returns true when the product does not fit in size_t, and the wrapped value in
  // bytes is then never used.
  if (__builtin_mul_overflow(static_cast<std::size_t>(kilobytes), std::size_t{1024}, &bytes)) return std::nullopt;
  return bytes;
}

// The page's box only ever shrinks a picture: one that fits already is sent at its own size, so no
// box, however large, has the main thread draw a picture bigger than the one picked.
std::shared_ptr<UIImage> thumbnail(const std::shared_ptr<UIImage>& picture, const CGSize& box) {
  const CGSize size = picture->size();
  // Both sides have to fit. In a 200 by 200 box a 150 by 180 picture is returned as the same
  // object, while a 150 by 300 one goes on to scaling because of its height alone.
  if (size.width <= box.width && size.height <= box.height) return picture;
  return picture->imageByScalingAspectFitToSize(box);
}

}  // namespace

// --- chooseImage

void MainViewController::chooseImage_callback(const BridgeCommand& command) {
  const Value options = command.argumentAtIndex(0);
  if (!options.is_object()) {
    sendParamErrorToCordova(command);
    return;
  }
  const auto maxCount = integer(member(options, "maxCount"), 1);
  const auto width = integer(member(options, "width"), 200), height = integer(member(options, "height"), 200);
  // All three numbers are checked before any field is written, so a call with bad parameters
  // leaves the settings and callback id of an earlier pick untouched.
  if (!maxCount || !width || !height) {
    sendParamErrorToCordova(command);
    return;
  }
  isCrop_ = Utility::boolWithObject(member(options, "crop"), false);
  photoSelectMaxCount_ = *maxCount;
  // Cropping works on a single picture, so maxCount 9 with crop set becomes 1, as does a maxCount
  // of 0 or less.
  if (photoSelectMaxCount_ < 1 || isCrop_) photoSelectMaxCount_ = 1;
  // Each side falls back on its own: width 0 with height 500 gives a box of 200 by 500.
  thumSize_ = {static_cast<double>(*width > 0 ? *width : 200), static_cast<double>(*height > 0 ? *height : 200)};
  // The pick ends long after this method has returned, so answerPick sends its result to this
  // stored id. A later chooseImage overwrites it, and answers go to that call from then on.
  selectPhotoCallbackId_ = command.callbackId();
  // The EXIF reads of an album pick remember the serial they started under. Raising it here makes
  // late reads of an earlier pick drop their result instead of sending old pictures to the new
  // callback id.
  ++pickSerial_;

  // The keyboard goes before the sheet rises.
  if (auto responder = UIResponder::currentFirstResponder()) responder->resignFirstResponder();
  // The sheet is kept in a field because the click handler asks it for its cancel index and button
  // titles.
  photoSourceSheet_ = UIActionSheet::create("", std::static_pointer_cast<UIActionSheetDelegate>(sharedMain()), kCancel,
                                            "", {kTakePhoto, kFromAlbum});
  photoSourceSheet_->showInView(view());
}

void MainViewController::photoSourceSheetClicked(long buttonIndex) {
  // Moving the sheet out leaves the field empty, so a second click report for the same sheet finds
  // nothing and returns instead of opening another picker or answering twice.
  auto sheet = std::move(photoSourceSheet_);
  if (!sheet) return;
  if (buttonIndex == sheet->cancelButtonIndex()) {
    // Cancelling still answers the page, with an empty images list, so its call does not stay
    // open.
    chooseImageCompletedWithImage({}, {});
    return;
  }
  // The choice is told apart by title rather than index, so the order of the buttons can change
  // without touching this code.
  const std::string title = sheet->buttonTitleAtIndex(buttonIndex);
  if (title == kFromAlbum) openAlbum();
  if (title == kTakePhoto) openCamera();
}

void MainViewController::openAlbum() {
  const PHAuthorizationStatus status = PHPhotoLibrary::authorizationStatus();
  // Only a refusal stops here. A status that is not yet determined goes on to the picker.
  if (status == PHAuthorizationStatusRestricted || status == PHAuthorizationStatusDenied) {
    showPhotoAccessAlert();
    return;
  }
  // Cropping needs the system picker with its editing step, which delivers one picture. Without
  // cropping the multi-picture picker below is used, and its results arrive through
  // photoPickerControllerDidFinishPickingPhotos instead.
  if (isCrop_) {
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypePhotoLibrary)) return;
    auto picker = UIImagePickerController::create(UIImagePickerControllerSourceTypePhotoLibrary);
    picker->setAllowsEditing(true);
    picker->setDelegate(std::static_pointer_cast<UIImagePickerControllerDelegate>(sharedMain()));
    presentPicker(picker);
    return;
  }
  auto picker = PhotoPickerController::create(static_cast<int>(photoSelectMaxCount_),
                                              std::static_pointer_cast<PhotoPickerControllerDelegate>(sharedMain()));
  // Taking a photo is the sheet's other choice, and what this picker delivers is handled as still
  // pictures only, so both extras are switched off.
  picker->setAllowTakePicture(false);
  picker->setAllowPickingVideo(false);
  picker->setNaviTitleColor(UIColor::blackColor());
  picker->setNaviTitleFont(UIFont::boldSystemFontOfSize(17));
  picker->setBarItemTextColor(UIColor::colorWithRed(0x24 / 255.0, 0x9b / 255.0, 1, 1));
  presentPicker(picker);
}

void MainViewController::openCamera() {
  // Permission is checked before the presence of a camera, so a refused user sees the access alert
  // and not the missing-camera toast.
  const AVAuthorizationStatus status = CameraDevice::authorizationStatus();
  if (status == AVAuthorizationStatusRestricted || status == AVAuthorizationStatusDenied) {
    showCameraAccessAlert();
    return;
  }
  // Without a camera the user is told, and the page hears the pick ended with nothing rather than
  // waiting for an answer that never comes.
  if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera)) {
    ToastView::makeToast(view(), kNoCamera, ToastView::kDefaultDuration, ToastPositionCenter);
    chooseImageCompletedWithImage({}, {});
    return;
  }
  auto picker = UIImagePickerController::create(UIImagePickerControllerSourceTypeCamera);
  // Editing has to follow isCrop_, because the delivery handler reads editedImage when the flag is
  // set and originalImage when it is not.
  picker->setAllowsEditing(isCrop_);
  picker->setDelegate(std::static_pointer_cast<UIImagePickerControllerDelegate>(sharedMain()));
  presentPicker(picker);
}

void MainViewController::presentPicker(const std::shared_ptr<UIViewController>& picker) {
  presentViewController(picker, true);
}

// --- What the pickers deliver

void MainViewController::imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                                             const UIImagePickerMediaInfo& info) {
  picker.dismissViewControllerAnimated(true);
  if (info.mediaType != "public.image") return;
  auto image = isCrop_ ? info.editedImage : info.originalImage;
  if (!image) return;
  // No metadata at all gives an empty object. Metadata without an "{Exif}" member still gives a
  // full record, with -1 for both numbers.
  const Value exif = info.mediaMetadata ? exifRecord(member(*info.mediaMetadata, "{Exif}")) : Value::object();
  // The page may read back the library asset it picked, as a Photos asset it chose.
  if (info.asset) PickedPictures::sharedInstance().grant(pictureScope(), info.asset->localIdentifier);
  chooseImageCompletedWithImage({image}, {exif});
}

void MainViewController::imagePickerControllerDidCancel(UIImagePickerController& picker) {
  // The page sees a cancel as a successful answer whose images list is empty.
  chooseImageCompletedWithImage({}, {});
  picker.dismissViewControllerAnimated(true);
}

void MainViewController::photoPickerControllerDidFinishPickingPhotos(PhotoPickerController& picker,
                                                                     const std::vector<std::shared_ptr<UIImage>>& photos,
                                                                     const std::vector<PHAsset>& assets,
                                                                     bool isSelectOriginalPhoto) {
  picker.dismissViewControllerAnimated(true);
  // Set before any answer is built, since both completion methods copy this flag into every
  // record.
  isOriginal_ = isSelectOriginalPhoto;
  for (const PHAsset& asset : assets) PickedPictures::sharedInstance().grant(pictureScope(), asset.localIdentifier);
  // This case needs its own answer: with no assets the loop below starts no read, so nothing would
  // ever count pending down and reply to the page.
  if (assets.empty()) {
    chooseImageCompletedWithImage({}, {});
    return;
  }
  // Each asset's EXIF (and, for originals, its bytes) lands at the asset's own place, whatever
  // order the reads finish in.
  struct Pick {
    std::vector<Value> exif;
    std::vector<Data> data;
    std::size_t pending = 0;
  };
  // The reads share this one object. Their completions all run on the main queue, so the counter
  // and the vectors need no lock, and sizing the vectors beforehand makes every index valid
  // whichever read finishes first.
  auto pick = std::make_shared<Pick>();
  pick->exif.resize(assets.size());
  pick->data.resize(assets.size());
  pick->pending = assets.size();
  std::weak_ptr<MainViewController> weak = sharedMain();
  const std::uint64_t serial = pickSerial_;
  const bool original = isSelectOriginalPhoto;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    // photos is captured by copy because the parameter is a reference that may be gone by the time
    // the reads finish.
    getExifWithAsset(assets[i], [weak, serial, pick, i, original, photos](const Value& exif, const Data& data) {
      pick->exif[i] = exifRecord(exif.is_object() ? exif : Value::object());
      pick->data[i] = data;
      // With three assets pending goes 3, 2, 1, 0 and only the last completion passes this line. A
      // failed read must count too, or the page would never be answered.
      if (--pick->pending > 0) return;
      auto self = weak.lock();
      // A newer chooseImage took the answer over.
      if (!self || self->pickSerial_ != serial) return;
      // Originals are stored from the bytes just read. Otherwise the pictures the picker delivered
      // are used, and those bytes served only for the EXIF.
      if (original) {
        self->chooseImageCompletedWithData(pick->data, pick->exif);
      } else {
        self->chooseImageCompletedWithImage(photos, pick->exif);
      }
    });
  }
}

void MainViewController::photoPickerControllerDidCancel(PhotoPickerController& picker) {
  chooseImageCompletedWithImage({}, {});
  picker.dismissViewControllerAnimated(true);
}

// Reads the asset on a worker and hands the result back on the main queue. The completion runs
// even when the bytes cannot be read, with empty data, and the caller's pending count depends on
// that.
void MainViewController::getExifWithAsset(const PHAsset& asset,
                                          std::function<void(const Value& exif, const Data& data)> completion) {
  // mutable allows the captured completion to be moved onward into the main queue's block; in a
  // const lambda the move would fall back to a copy.
  DispatchQueue::global().async([asset, completion = std::move(completion)]() mutable {
    const Data data = PHPhotoLibrary::requestImageData(asset).value_or(Data());
    // Read from the bytes themselves: a shared scratch file would mix up concurrent reads.
    Value exif = ExifReader::exifDictionary(data);
    DispatchQueue::main().async([completion = std::move(completion), exif = std::move(exif), data] {
      completion(exif, data);
    });
  });
}

// Reduces an EXIF dictionary to the five fields the page receives, all of them present even for an
// empty dictionary. A width is taken only if it is a number: 4032 stays 4032, while the text
// "4032" or a missing member gives -1.
Value MainViewController::exifRecord(const Value& exif) {
  auto text = [&](const char* key) { return Utility::noneNullString(member(exif, key)); };
  auto number = [&](const char* key) {
    const Value found = member(exif, key);
    return found.is_number() ? found : Value(-1);
  };
  return Value{{"time", text("DateTimeOriginal")},
               {"make", text("LensMake")},
               {"model", text("LensModel")},
               {"width", number("PixelXDimension")},
               {"height", number("PixelYDimension")}};
}

// Cancels, camera pictures, cropped pictures and non-original album picks all end here. Empty
// vectors skip the loop and send an empty list.
void MainViewController::chooseImageCompletedWithImage(const std::vector<std::shared_ptr<UIImage>>& images,
                                                       const std::vector<Value>& exif) {
  Value records = Value::array();
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Skipping a null picture does not shift the others: in {a, null, c} the last one still gets
    // exif[2].
    if (!images[i]) continue;
    const std::string localId = LocalImageMng::saveImage(images[i]);
    // A picture that could not be stored has no id to hand out.
    if (!LocalImageMng::loadImage(localId)) continue;
    // previewImage and getImageByLocalid check this grant under the same scope, so without it the
    // page could not use the id it is about to receive.
    PickedPictures::sharedInstance().grant(pictureScope(), localId);
    // Only this reduced copy travels in the answer; the page asks for the stored picture through
    // getImageByLocalid.
    const Data thumb = UIImageJPEGRepresentation(thumbnail(images[i], thumSize_), 1.0);
    records.push_back({{"localId", localId},
                       {"image", dataURL("image/jpeg", thumb)},
                       {"exif", i < exif.size() ? exif[i] : Value::object()},
                       {"isOriginal", isOriginal_}});
  }
  answerPick(records);
}

// The counterpart for originals: the bytes are stored as they were read instead of being encoded
// again from a decoded picture, and the decoded picture serves only as a validity check and as the
// source of the thumbnail.
void MainViewController::chooseImageCompletedWithData(const std::vector<Data>& data, const std::vector<Value>& exif) {
  Value records = Value::array();
  for (std::size_t i = 0; i < data.size(); ++i) {
    // An asset whose bytes could not be read is left out rather than stored as an empty picture.
    auto picture = data[i].empty() ? nullptr : UIImage::imageWithData(data[i]);
    // Bytes that do not decode as a picture are dropped here as well, so the answer can hold fewer
    // records than the user picked.
    if (!picture) continue;
    const std::string localId = LocalImageMng::saveImageDt(data[i]);
    if (!LocalImageMng::loadImage(localId)) continue;
    PickedPictures::sharedInstance().grant(pictureScope(), localId);
    const Data thumb = UIImageJPEGRepresentation(thumbnail(picture, thumSize_), 1.0);
    records.push_back({{"localId", localId},
                       {"image", dataURL("image/jpeg", thumb)},
                       {"exif", i < exif.size() ? exif[i] : Value::object()},
                       {"isOriginal", isOriginal_}});
  }
  answerPick(records);
}

void MainViewController::answerPick(const Value& images) {
  auto answers = commandDelegate();
  if (!answers) return;
  answers->sendPluginResult(
      BridgeResult::resultWithStatus(BridgeCommandStatus::OK,
                                     Value{{"sourceType", "album"}, {"images", images}, {"errMsg", "chooseImage:ok"}}),
      selectPhotoCallbackId_);
}

// --- previewImage

void MainViewController::previewImage_callback(const BridgeCommand& command) {
  const Value options = command.argumentAtIndex(0);
  const Value urls = member(options, "urls");
  // member gives null for options that are not an object, so this one test rejects those calls
  // too.
  if (!urls.is_array() || urls.empty()) {
    sendParamErrorToCordova(command);
    return;
  }
  // Every text must be an address or a local id: anything else could name a file.
  for (const Value& element : urls) {
    if (element.is_string() && !URLParts::hasWebPrefix(element.get<std::string>()) &&
        !PickedPictures::isLocalId(element.get<std::string>())) {
      sendParamErrorToCordova(command);
      return;
    }
  }
  // The page is answered once its input is accepted and does not wait for the browser to be
  // closed.
  answerSuccess(command);

  const std::string current = Utility::noneNullString(member(options, "current"));
  std::size_t start = 0;
  if (!current.empty()) {
    const auto found = std::find(urls.begin(), urls.end(), Value(current));
    // A current that is empty or not in the list leaves start at 0.
    if (found != urls.end()) start = static_cast<std::size_t>(found - urls.begin());
  }
  // The browser draws its pictures from this list through the two delegate methods below, so it
  // has to be filled before the browser is shown.
  modelsM_.clear();
  for (const Value& element : urls) {
    if (!element.is_string()) continue;
    const std::string text = element.get<std::string>();
    if (URLParts::hasWebPrefix(text)) {
      modelsM_.push_back(PhotoBrowserPhoto::photoWithURL(text));
    } else {
      // Another container's picture shows as a missing one.
      const bool mine = PickedPictures::sharedInstance().isGranted(pictureScope(), text);
      // A picture that may not be shown still takes its place in the list, so those after it keep
      // their positions.
      modelsM_.push_back(PhotoBrowserPhoto::photoWithImage(mine ? LocalImageMng::loadImage(text) : nullptr));
    }
  }

  auto browser = PhotoBrowser::create(std::static_pointer_cast<PhotoBrowserDelegate>(sharedMain()));
  browser->displayActionButton = false;
  browser->displayNavArrows = true;
  browser->displaySelectionButtons = false;
  browser->zoomPhotosToFill = true;
  browser->alwaysShowControls = false;
  browser->enableGrid = true;
  browser->startOnGrid = false;
  browser->autoPlayOnAppear = false;
  browser->setCurrentPhotoIndex(start);
  auto stack = QNNavController::create(browser);
  presentViewController(stack, true);
}

void MainViewController::watchWebViewImage(const std::string& address) {
  // Replaces whatever previewImage left in the shared list, so the browser finds exactly one
  // picture.
  modelsM_ = {PhotoBrowserPhoto::photoWithURL(address)};
  auto browser = PhotoBrowser::create(std::static_pointer_cast<PhotoBrowserDelegate>(sharedMain()));
  browser->displayActionButton = false;
  browser->displayNavArrows = true;
  browser->displaySelectionButtons = false;
  browser->alwaysShowControls = false;
  browser->zoomPhotosToFill = true;
  browser->enableGrid = false;
  browser->closesOnSingleTap = true;
  presentViewController(QNNavController::create(browser), true);
}

void MainViewController::saveHeldImage() {
  const PHAuthorizationStatus status = PHPhotoLibrary::authorizationStatus();
  if (status == PHAuthorizationStatusRestricted || status == PHAuthorizationStatusDenied) {
    showPhotoAccessAlert();
    return;
  }
  // The tip appears only if a held picture exists and the library reports it saved; otherwise
  // nothing is shown.
  if (imgLongPress_ && PHPhotoLibrary::saveImage(imgLongPress_)) showDialogTipSuccess("图片保存成功");
}

std::size_t MainViewController::numberOfPhotosInPhotoBrowser(PhotoBrowser&) { return modelsM_.size(); }

std::optional<PhotoBrowserPhoto> MainViewController::photoBrowserPhotoAtIndex(PhotoBrowser&, std::size_t index) {
  // The index is unsigned, so one comparison covers the range: with three pictures 0 to 2 are
  // served and 3 gives nothing.
  if (index >= modelsM_.size()) return std::nullopt;
  return modelsM_[index];
}

// --- getImageByLocalid

void MainViewController::getImageByLocalid_callback(const BridgeCommand& command) {
  const Value options = command.argumentAtIndex(0);
  const Value localIds = member(options, "localIds");
  if (!localIds.is_array() || localIds.empty()) {
    sendParamErrorToCordova(command);
    return;
  }
  std::vector<std::pair<std::string, bool>> wanted;  // id, and whether this page may read it
  for (const Value& element : localIds) {
    // An element that is not text is passed over and gets no entry in the answer, whereas a
    // malformed id below fails the whole call.
    if (!element.is_string()) continue;
    const std::string id = element.get<std::string>();
    if (!PickedPictures::isLocalId(id)) {
      sendParamErrorToCordova(command);
      return;
    }
    // The grant is looked up here, before the work moves to another thread, so the worker needs
    // only the resulting flag.
    wanted.emplace_back(id, PickedPictures::sharedInstance().isGranted(pictureScope(), id));
  }
  const auto maxBytes = sizeLimit(options);
  if (!maxBytes) {
    sendParamErrorToCordova(command);
    return;
  }
  const std::size_t limit = *maxBytes;
  // Each picture may take a dozen encodings: they run on a worker, not in the page's loop.
  std::weak_ptr<MainViewController> weak = sharedMain();
  // Everything is captured by value, and the screen only weakly, so a long encoding does not keep
  // a closed screen alive.
  DispatchQueue::global().async([weak, command, wanted, limit] {
    Value list = Value::array();
    for (const auto& [id, mine] : wanted) {
      auto picture = mine ? LocalImageMng::loadImage(id) : nullptr;
      const Data data = picture ? ShareManager::comrepssImage(limit, picture) : Data();
      // An id that was not granted, not found or not encodable keeps its entry with an empty
      // base64, so the page gets one entry for each id, in the order it asked.
      list.push_back({{"localId", id}, {"base64", data.empty() ? "" : dataURL("image/jpg", data)}});
    }
    DispatchQueue::main().async([weak, command, list = std::move(list)] {
      // If the screen has gone in the meantime the result is dropped, as there is no page left to
      // answer.
      if (auto self = weak.lock()) self->answer(command, BridgeCommandStatus::OK, list);
    });
  });
}
