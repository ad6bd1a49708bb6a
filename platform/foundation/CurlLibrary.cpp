// libcurl is opened when it is first called, not linked: with it come GnuTLS and its chain, LDAP,
// SASL, SSH and RTMP, a dozen libraries the loader would map and bind before `main` at every start
// (about 10 ms), while the application first calls it once the launch picture is up. These are the
// entry points the project calls, each forwarding to the library's own. They are hidden, so
// libcurl's calls to its own entry points stay inside it.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

#define CF_CURL_ENTRY extern "C" __attribute__((visibility("hidden")))

namespace {

// Each entry point the project calls, by its name after "curl_".
#define CF_CURL_FUNCTIONS(X) \
  X(global_init) \
  X(easy_init) \
  X(easy_setopt) \
  X(easy_perform) \
  X(easy_getinfo) \
  X(easy_reset) \
  X(easy_cleanup) \
  X(easy_strerror) \
  X(slist_append) \
  X(slist_free_all) \
  X(getdate) \
  X(free) \
  X(share_init) \
  X(share_setopt) \
  X(multi_init) \
  X(multi_setopt) \
  X(multi_add_handle) \
  X(multi_remove_handle) \
  X(multi_perform) \
  X(multi_poll) \
  X(multi_wakeup) \
  X(multi_info_read) \
  X(url) \
  X(url_set) \
  X(url_get) \
  X(url_cleanup)

struct CurlEntries {
#define CF_CURL_SLOT(name) decltype(&::curl_##name) name = nullptr;
  CF_CURL_FUNCTIONS(CF_CURL_SLOT)
#undef CF_CURL_SLOT
};

template <class Function>
void resolve(void* library, Function& slot, const char* name) {
  slot = reinterpret_cast<Function>(::dlsym(library, name));
  if (!slot) std::fprintf(stderr, "chengfan: libcurl has no %s\n", name);
}

// Without the library every call fails as libcurl's own calls fail (no handle, an error code).
const CurlEntries& curlLibrary() {
  static const CurlEntries loaded = [] {
    CurlEntries c;
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      std::fprintf(stderr, "chengfan: cannot open libcurl: %s\n", ::dlerror());
      return c;
    }
#define CF_CURL_RESOLVE(name) resolve(library, c.name, "curl_" #name);
    CF_CURL_FUNCTIONS(CF_CURL_RESOLVE)
#undef CF_CURL_RESOLVE
    return c;
  }();
  return loaded;
}

}  // namespace

// The names in parentheses: curl.h may define the variadic ones as type-checking macros.
CF_CURL_ENTRY CURLcode(curl_global_init)(long flags) {
  const auto f = curlLibrary().global_init;
  return f ? f(flags) : CURLE_FAILED_INIT;
}

CF_CURL_ENTRY CURL* curl_easy_init() {
  const auto f = curlLibrary().easy_init;
  return f ? f() : nullptr;
}

// clang warns of any enumeration before "...": libcurl's are int-sized, so nothing is promoted.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// A variadic call cannot be passed on as it stands: the option's number says the one value's type,
// for the easy and the multi handle's options alike.
namespace {
template <class Result, class Option>
Result passOption(Result (*f)(void*, Option, ...), void* handle, Option option, va_list values) {
  if (option < CURLOPTTYPE_OBJECTPOINT) return f(handle, option, va_arg(values, long));
  if (option < CURLOPTTYPE_FUNCTIONPOINT) return f(handle, option, va_arg(values, void*));
  if (option < CURLOPTTYPE_OFF_T) return f(handle, option, va_arg(values, void (*)()));
  if (option < CURLOPTTYPE_BLOB) return f(handle, option, va_arg(values, curl_off_t));
  return f(handle, option, va_arg(values, void*));
}
}  // namespace

CF_CURL_ENTRY CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
  const auto f = curlLibrary().easy_setopt;
  if (!f) return CURLE_FAILED_INIT;
  va_list values;
  va_start(values, option);
  const CURLcode result = passOption(f, handle, option, values);
  va_end(values);
  return result;
}

CF_CURL_ENTRY CURLSH* curl_share_init() {
  const auto f = curlLibrary().share_init;
  return f ? f() : nullptr;
}

// The lock functions are function pointers, the user data a pointer, every other value an int.
CF_CURL_ENTRY CURLSHcode(curl_share_setopt)(CURLSH* share, CURLSHoption option, ...) {
  const auto f = curlLibrary().share_setopt;
  if (!f) return CURLSHE_NOT_BUILT_IN;
  va_list values;
  va_start(values, option);
  CURLSHcode result;
  if (option == CURLSHOPT_LOCKFUNC || option == CURLSHOPT_UNLOCKFUNC) {
    result = f(share, option, va_arg(values, void (*)()));
  } else if (option == CURLSHOPT_USERDATA) {
    result = f(share, option, va_arg(values, void*));
  } else {
    result = f(share, option, va_arg(values, int));
  }
  va_end(values);
  return result;
}

CF_CURL_ENTRY CURLMcode(curl_multi_setopt)(CURLM* multi, CURLMoption option, ...) {
  const auto f = curlLibrary().multi_setopt;
  if (!f) return CURLM_BAD_HANDLE;
  va_list values;
  va_start(values, option);
  const CURLMcode result = passOption(f, multi, option, values);
  va_end(values);
  return result;
}

CF_CURL_ENTRY CURLcode curl_easy_perform(CURL* handle) {
  const auto f = curlLibrary().easy_perform;
  return f ? f(handle) : CURLE_FAILED_INIT;
}

// Every piece of information is written through the one pointer given.
CF_CURL_ENTRY CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
  const auto f = curlLibrary().easy_getinfo;
  if (!f) return CURLE_FAILED_INIT;
  va_list values;
  va_start(values, info);
  const CURLcode result = f(handle, info, va_arg(values, void*));
  va_end(values);
  return result;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

CF_CURL_ENTRY void curl_easy_reset(CURL* handle) {
  if (const auto f = curlLibrary().easy_reset) f(handle);
}

CF_CURL_ENTRY void curl_easy_cleanup(CURL* handle) {
  if (const auto f = curlLibrary().easy_cleanup) f(handle);
}

CF_CURL_ENTRY const char* curl_easy_strerror(CURLcode code) {
  const auto f = curlLibrary().easy_strerror;
  return f ? f(code) : "libcurl is not available";
}

CF_CURL_ENTRY curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const auto f = curlLibrary().slist_append;
  return f ? f(list, text) : nullptr;
}

CF_CURL_ENTRY void curl_slist_free_all(curl_slist* list) {
  if (const auto f = curlLibrary().slist_free_all) f(list);
}

CF_CURL_ENTRY time_t curl_getdate(const char* text, const time_t* unused) {
  const auto f = curlLibrary().getdate;
  return f ? f(text, unused) : -1;
}

CF_CURL_ENTRY void curl_free(void* pointer) {
  if (const auto f = curlLibrary().free) f(pointer);
}

CF_CURL_ENTRY CURLM* curl_multi_init() {
  const auto f = curlLibrary().multi_init;
  return f ? f() : nullptr;
}

CF_CURL_ENTRY CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  const auto f = curlLibrary().multi_add_handle;
  return f ? f(multi, handle) : CURLM_INTERNAL_ERROR;
}

CF_CURL_ENTRY CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  const auto f = curlLibrary().multi_remove_handle;
  return f ? f(multi, handle) : CURLM_INTERNAL_ERROR;
}

CF_CURL_ENTRY CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  const auto f = curlLibrary().multi_perform;
  return f ? f(multi, running) : CURLM_INTERNAL_ERROR;
}

CF_CURL_ENTRY CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs,
                                        int* ready) {
  const auto f = curlLibrary().multi_poll;
  return f ? f(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CF_CURL_ENTRY CURLMcode curl_multi_wakeup(CURLM* multi) {
  const auto f = curlLibrary().multi_wakeup;
  return f ? f(multi) : CURLM_INTERNAL_ERROR;
}

CF_CURL_ENTRY CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  const auto f = curlLibrary().multi_info_read;
  return f ? f(multi, left) : nullptr;
}

CF_CURL_ENTRY CURLU* curl_url() {
  const auto f = curlLibrary().url;
  return f ? f() : nullptr;
}

CF_CURL_ENTRY CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  const auto f = curlLibrary().url_set;
  return f ? f(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

CF_CURL_ENTRY CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  const auto f = curlLibrary().url_get;
  return f ? f(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

CF_CURL_ENTRY void curl_url_cleanup(CURLU* url) {
  if (const auto f = curlLibrary().url_cleanup) f(url);
}

#undef CF_CURL_ENTRY
#undef CF_CURL_FUNCTIONS
