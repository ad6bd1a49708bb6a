// Attachments: HTTP file upload (XEP-0363) for sending, libcurl for both directions, thumbnails of
// pictures made before the upload.
#include <curl/curl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <strophe.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/im/IMClientCore.h"
#include "platform/services/im/IMStanza.h"
#include "platform/uikit/PixbufLoading.h"

namespace {

constexpr const char* kUploadNs = "urn:xmpp:http:upload:0";
constexpr double kThumbnailSide = 200;
// The count is of bytes as they arrive in writeLimited, so the limit holds whatever length the
// server announces. The LL suffix makes the product a long long from the first factor on.
constexpr long long kMaxDownloadBytes = 200LL * 1024 * 1024;

// An upload place granted by the server: where to send the file, where others fetch it afterwards,
// and the extra headers, each kept as a finished "Name: value" line that goes to curl as it is.
struct Slot {
  std::string put, get;
  std::vector<std::string> headers;
};

std::string contentTypeOf(const IMMessageBody& body) {
  switch (body.type) {
    case IMMessageBody::Image: return "image/jpeg";
    case IMMessageBody::Voice: return "audio/amr";
    case IMMessageBody::Video: return "video/mp4";
    default: return "application/octet-stream";
  }
}

// Only the headers the upload protocol allows are passed on, and none with a line break.
bool allowedHeader(const std::string& name, const std::string& value) {
  // The value is joined into one header line, where a CR or LF would start a header of its own.
  if (value.find_first_of("\r\n") != std::string::npos) return false;
  return name == "Authorization" || name == "Cookie" || name == "Expires";
}

// Looks only at the start of the text, in lower case. An empty address fails too, which is how a
// slot that was never filled in is noticed.
bool webAddress(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

// Sends the file with one blocking PUT. The size is what the caller measured and asked the slot
// for; it is announced to the server, so the file must not change in between.
bool put(const Slot& slot, const std::string& path, long long size, const std::string& contentType) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
  // No 100-continue round: the server takes the body at once.
  headers = curl_slist_append(headers, "Expect:");
  for (const auto& h : slot.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, slot.put.c_str());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // With no read function set, libcurl reads from this FILE* itself, so the file stays open until
  // the transfer is over.
  curl_easy_setopt(curl, CURLOPT_READDATA, file);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which does not go together with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  std::fclose(file);
  // An HTTP error is still CURLE_OK for libcurl, so the status decides as well: 201 passes, 403
  // does not.
  return rc == CURLE_OK && status >= 200 && status < 300;
}

// Returning fewer bytes than were handed over makes libcurl abort the transfer. The count is
// raised before writing, so the block that crosses the limit never reaches the file; a download of
// exactly the limit still passes.
size_t writeLimited(char* data, size_t size, size_t count, void* userdata) {
  auto* state = static_cast<std::pair<FILE*, long long>*>(userdata);
  size_t n = size * count;
  state->second += static_cast<long long>(n);
  if (state->second > kMaxDownloadBytes) return 0;
  return std::fwrite(data, 1, n, state->first);
}

// Downloads into a ".part" file beside the target and renames it once the transfer is complete, so
// a half-written file never stands under the final name. Redirects are not followed, as libcurl
// does not do so by default: an answer of 302 counts as a failure.
bool get(const std::string& url, const std::string& path) {
  std::string partial = path + ".part";
  FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) return false;
  std::pair<FILE*, long long> state{file, 0};
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeLimited);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // The fclose stands first so that the file is closed whatever the transfer gave, and so that
  // data which cannot be flushed, on a full disk say, counts as a failure.
  bool ok = std::fclose(file) == 0 && rc == CURLE_OK && status == 200;
  std::error_code ec;
  if (ok) std::filesystem::rename(partial, path, ec);
  if (!ok || ec) std::filesystem::remove(partial, ec);
  return ok && !ec;
}

// A small JPEG beside the picture; its size in points goes with the message. The picture is read
// under the pixel limit of every picture and scaled while it is read (fitted to the thumbnail's
// square): a picture someone sent on may be of any size.
bool makeThumbnail(const std::string& picture, const std::string& out, double& width, double& height,
                   double& fullWidth, double& fullHeight) {
  const std::optional<Data> bytes = NSFileManager::defaultManager().contentsAtPath(picture);
  if (!bytes) return false;
  int w = 0, h = 0;
  GdkPixbufLoader* loader =
      image_codec::loadPicture(*bytes, image_codec::kMaxPixels, [&](int pictureWidth, int pictureHeight) {
        // The pixbuf comes out already scaled, so the full size has to be noted here.
        w = pictureWidth;
        h = pictureHeight;
        // The longer side becomes 200: 4000x3000 gives a factor of 0.05 and 200x150. A smaller
        // picture is scaled up, 100x50 to 200x100. In a very narrow one, 5000x10, the short side
        // would round from 0.4 to 0, hence the minimum of 1.
        const double factor = kThumbnailSide / std::max(w, h);
        return std::pair{std::max(1, static_cast<int>(std::lround(w * factor))),
                         std::max(1, static_cast<int>(std::lround(h * factor)))};
      });
  GdkPixbuf* pixbuf = loader ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pixbuf || w <= 0 || h <= 0) {
    if (loader) g_object_unref(loader);
    return false;
  }
  fullWidth = w;
  fullHeight = h;
  // The pixbuf belongs to the loader, while this call returns a reference of our own. The loader
  // may therefore be released only after it.
  GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pixbuf);
  g_object_unref(loader);
  if (!oriented) return false;
  GError* error = nullptr;
  width = gdk_pixbuf_get_width(oriented);
  height = gdk_pixbuf_get_height(oriented);
  bool saved = gdk_pixbuf_save(oriented, out.c_str(), "jpeg", &error, "quality", "80", nullptr);
  if (error) g_error_free(error);
  g_object_unref(oriented);
  return saved;
}

}  // namespace

// A file and its thumbnail may come down at once: each changes only its own fields, under one lock,
// in the message and in the store.
void IMClientCore::recordDownload(const IMMessagePtr& message, bool thumbnail, int status, const std::string& path) {
  static std::mutex downloads;
  std::lock_guard<std::mutex> lock(downloads);
  // Run on the message's body and again on the stored one, instead of copying one over the other,
  // so that fields in which the two differ survive. An empty path, as given for Downloading and
  // Failed, leaves an earlier local path in place.
  auto apply = [&](IMMessageBody& body) {
    if (thumbnail) {
      body.thumbnailDownloadStatus = status;
      if (!path.empty()) body.thumbnailLocalPath = path;
    } else {
      body.downloadStatus = status;
      if (!path.empty()) body.localPath = path;
    }
  };
  IMMessageBody body = message->body();
  apply(body);
  message->setBody(body);
  if (auto store = this->store()) {
    if (auto stored = store->message(message->messageId())) {
      IMMessageBody storedBody = stored->body();
      apply(storedBody);
      stored->setBody(storedBody);
      store->updateMessage(*stored);
    }
  }
}

std::string IMClientCore::attachmentFolder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return storeFolder_.empty() ? std::string() : storeFolder_ + "/attachments";
}

// Uploads the thumbnail first, then the file, and writes the resulting addresses into the body. It
// blocks on the server's answers and on the transfers. The body's remotePath is set only after the
// file itself is up, so a failure leaves it as it was.
IMResult IMClientCore::uploadAttachment(IMMessageBody& body) {
  std::error_code ec;
  auto size = std::filesystem::file_size(body.localPath, ec);
  if (ec) return IMError::make(IMError::AttachmentUploadFailed, "the file cannot be read");
  std::string service;
  {
    // The lock covers only the reading of the options; it is released before the long waits on the
    // network.
    std::lock_guard<std::mutex> lock(mutex_);
    service = options_.uploadService.empty() ? "upload." + options_.domain : options_.uploadService;
  }
  // Asks the upload service for a slot for one name, size and type. An error answer or one lacking
  // an address leaves the slot empty, and the address check at the end turns that into nullopt.
  auto askSlot = [&](const std::string& name, long long bytes, const std::string& type) -> std::optional<Slot> {
    Slot slot;
    bool answered = iqSync(
        [&](xmpp_ctx_t* ctx) {
          xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", nullptr);
          xmpp_stanza_set_to(iq, service.c_str());
          xmpp_stanza_t* request = IMStanza::element(ctx, "request", kUploadNs);
          xmpp_stanza_set_attribute(request, "filename", name.c_str());
          xmpp_stanza_set_attribute(request, "size", std::to_string(bytes).c_str());
          xmpp_stanza_set_attribute(request, "content-type", type.c_str());
          xmpp_stanza_add_child_ex(iq, request, 0);
          return iq;
        },
        [&](xmpp_stanza_t* answer) {
          xmpp_stanza_t* s = xmpp_stanza_get_child_by_name_and_ns(answer, "slot", kUploadNs);
          if (IMStanza::type(answer) != "result" || !s) return;
          xmpp_stanza_t* p = xmpp_stanza_get_child_by_name(s, "put");
          xmpp_stanza_t* g = xmpp_stanza_get_child_by_name(s, "get");
          const char* putUrl = p ? xmpp_stanza_get_attribute(p, "url") : nullptr;
          const char* getUrl = g ? xmpp_stanza_get_attribute(g, "url") : nullptr;
          if (!putUrl || !getUrl) return;
          slot.put = putUrl;
          slot.get = getUrl;
          xmpp_ctx_t* ctx = xmpp_stanza_get_context(answer);
          // Children without a name attribute, such as whitespace text, drop out in the check
          // below.
          for (xmpp_stanza_t* h = xmpp_stanza_get_children(p); h; h = xmpp_stanza_get_next(h)) {
            const char* headerName = xmpp_stanza_get_attribute(h, "name");
            char* value = xmpp_stanza_get_text(h);
            if (headerName && value && allowedHeader(headerName, value)) {
              slot.headers.push_back(std::string(headerName) + ": " + value);
            }
            // The text is a copy made by libstrophe and has to be freed for refused headers too.
            if (value) xmpp_free(ctx, value);
          }
        });
    if (!answered || !webAddress(slot.put) || !webAddress(slot.get)) return std::nullopt;
    return slot;
  };
  std::string name = body.displayName.empty() ? std::filesystem::path(body.localPath).filename().string()
                                              : body.displayName;
  // The thumbnail is optional: when any step of it fails, the picture is still sent without one. A
  // body that already has a remote thumbnail does not upload it again.
  if (body.type == IMMessageBody::Image && body.thumbnailRemotePath.empty()) {
    std::string thumb = body.localPath + ".thumb.jpg";
    if (makeThumbnail(body.localPath, thumb, body.thumbnailWidth, body.thumbnailHeight, body.width, body.height)) {
      auto thumbSize = std::filesystem::file_size(thumb, ec);
      // A failed file_size returns no usable number, so ec is looked at before a slot is asked
      // for.
      auto thumbSlot = ec ? std::nullopt : askSlot("thumb-" + name + ".jpg", static_cast<long long>(thumbSize), "image/jpeg");
      if (thumbSlot && put(*thumbSlot, thumb, static_cast<long long>(thumbSize), "image/jpeg")) {
        body.thumbnailRemotePath = thumbSlot->get;
        body.thumbnailLocalPath = thumb;
        body.thumbnailDownloadStatus = IMMessageBody::Succeed;
      }
    }
  }
  auto slot = askSlot(name, static_cast<long long>(size), contentTypeOf(body));
  if (!slot) return IMError::make(IMError::AttachmentUploadFailed, "the server gave no upload slot");
  if (!put(*slot, body.localPath, static_cast<long long>(size), contentTypeOf(body))) {
    return IMError::make(IMError::AttachmentUploadFailed, "the file could not be uploaded");
  }
  body.remotePath = slot->get;
  body.fileLength = static_cast<long long>(size);
  return std::nullopt;
}

// Checks the request, marks the message as downloading, fetches the file on a background queue and
// reports through onMain to the completion and then to the delegates. A request with nothing to
// fetch is reported the same way, without touching the message's status.
void IMClientCore::downloadAttachment(const IMMessagePtr& message, bool thumbnail, SendCompletion completion) {
  // Held by the queued work, so the client lives until the download has been reported.
  auto self = shared_from_this();
  std::string folder = attachmentFolder();
  auto fail = [self, message, completion](const char* why) {
    IMResult error = IMError::make(IMError::AttachmentDownloadFailed, why);
    onMain([self, message, completion, error] {
      if (completion) completion(message, error);
      self->chatDelegates_.forEach([&](IMChatManagerDelegate& d) { d.messageAttachmentStatusDidChange(message, error); });
    });
  };
  IMMessageBody body = message ? message->body() : IMMessageBody();
  std::string url = thumbnail ? body.thumbnailRemotePath : body.remotePath;
  if (!message || folder.empty() || !body.hasAttachment() || !webAddress(url)) {
    fail("nothing to download");
    return;
  }
  // Recorded before the work is queued; otherwise a quick download could have its final status
  // overwritten by this one.
  recordDownload(message, thumbnail, IMMessageBody::Downloading, "");
  DispatchQueue::global().async([self, message, completion, thumbnail, url, folder] {
    std::error_code ec;
    // The error is not looked at here: without the folder, get cannot open its file and the
    // download ends as Failed.
    std::filesystem::create_directories(folder, ec);
    // A name of our own: the sender's display name never becomes a path here.
    std::string path = folder + "/" + IMMessage::newMessageId() + (thumbnail ? ".thumb" : ".file");
    bool ok = get(url, path);
    // Recorded before anyone is told, so that listeners find the new status and path in the
    // message.
    self->recordDownload(message, thumbnail, ok ? IMMessageBody::Succeed : IMMessageBody::Failed, ok ? path : "");
    IMResult error;
    if (!ok) error = IMError::make(IMError::AttachmentDownloadFailed, "the file could not be downloaded");
    onMain([self, message, completion, error] {
      if (completion) completion(message, error);
      self->chatDelegates_.forEach([&](IMChatManagerDelegate& d) { d.messageAttachmentStatusDidChange(message, error); });
    });
  });
}
