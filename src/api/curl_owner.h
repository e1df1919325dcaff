#pragma once

#include <curl/curl.h>

#include <string>

#include "util/unique_handle.h"

namespace api {

struct EasyTraits {
  using Handle = CURL*;
  static constexpr Handle kNone = nullptr;
  static void Free(Handle handle) { curl_easy_cleanup(handle); }
};

struct MultiTraits {
  using Handle = CURLM*;
  static constexpr Handle kNone = nullptr;
  static void Free(Handle handle) { curl_multi_cleanup(handle); }
};

struct HeaderListTraits {
  using Handle = curl_slist*;
  static constexpr Handle kNone = nullptr;
  static void Free(Handle list) { curl_slist_free_all(list); }
};

/// Owns one curl easy handle (one transfer's settings and state); empty
/// until the transfer is admitted and made one.
using EasyHandle = util::UniqueHandle<EasyTraits>;

/// A new easy handle; empty when curl could not make one.
[[nodiscard]] inline EasyHandle MakeEasyHandle() { return EasyHandle(curl_easy_init()); }

/// Owns a curl multi handle (the event loop's set of transfers and its
/// connection cache).
using MultiHandle = util::UniqueHandle<MultiTraits>;

/// Owns a curl list of request header lines.
class HeaderList {
 public:
  /// False when curl could not take the line (out of memory).
  [[nodiscard]] bool Append(const std::string& line) {
    curl_slist* longer = curl_slist_append(list_.get(), line.c_str());
    if (longer == nullptr) return false;
    // curl_slist_append extends the list in place and hands back its head.
    (void)list_.Release();
    list_.Reset(longer);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  util::UniqueHandle<HeaderListTraits> list_;
};

}  // namespace api
