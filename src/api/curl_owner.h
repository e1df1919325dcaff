#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>

namespace api {

/// Owns one curl easy handle (one transfer's settings and state).
class EasyHandle {
 public:
  EasyHandle() : handle_(curl_easy_init()) {}
  /// No handle yet, for a transfer that is made one when it starts.
  explicit EasyHandle(std::nullptr_t) {}
  CURL* get() const { return handle_.get(); }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  struct Cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  std::unique_ptr<CURL, Cleanup> handle_;
};

/// Owns a curl list of request header lines.
class HeaderList {
 public:
  /// False when curl could not take the line (out of memory).
  [[nodiscard]] bool Append(const std::string& line) {
    curl_slist* longer = curl_slist_append(list_.get(), line.c_str());
    if (longer == nullptr) return false;
    list_.release();
    list_.reset(longer);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  struct Cleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  std::unique_ptr<curl_slist, Cleanup> list_;
};

/// Owns a curl multi handle (the event loop's set of transfers and its
/// connection cache).
class MultiHandle {
 public:
  MultiHandle() : handle_(curl_multi_init()) {}
  CURLM* get() const { return handle_.get(); }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  struct Cleanup {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
  };
  std::unique_ptr<CURLM, Cleanup> handle_;
};

}  // namespace api
