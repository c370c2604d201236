#pragma once
// Owners of libcurl handles. Only the HTTP client's implementation includes this header.

#include <memory>

#include <curl/curl.h>

namespace tamso::web::detail {

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ShareCleanup {
  void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

/// An easy handle: one transfer at a time, keeping its options until reset.
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
/// A share handle: connection cache, DNS cache and TLS sessions common to several easy handles.
using ShareHandle = std::unique_ptr<CURLSH, ShareCleanup>;

/// A header list being built; append() keeps ownership when curl_slist_append fails.
class HeaderSlist {
 public:
  bool append(const char* line) {
    curl_slist* grown = curl_slist_append(list_.get(), line);
    if (grown == nullptr) return false;
    list_.release();
    list_.reset(grown);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, SlistCleanup> list_;
};

}  // namespace tamso::web::detail
