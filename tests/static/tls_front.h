#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/error.h"
#include "util/unique_handle.h"

namespace staticbuild {

/// An https front for a plain HTTP server on 127.0.0.1: it accepts TLS on a
/// free loopback port with the given certificate and key (PEM files) and
/// carries each connection's bytes to and from `target_port`, so the
/// stand-in daemon answers https requests unchanged.
class TlsFront {
 public:
  [[nodiscard]] static util::Result<std::unique_ptr<TlsFront>> Start(const std::string& cert_file,
                                                                     const std::string& key_file,
                                                                     int target_port);
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;
  ~TlsFront();  // ends every connection

  int port() const { return port_; }
  /// How many handshakes completed, and how many failed (a client that did
  /// not trust the certificate).
  int Handshakes() const;
  int FailedHandshakes() const;

 private:
  struct Context;
  TlsFront(std::unique_ptr<Context> context, util::UniqueFd listener, int port, int target_port,
           util::UniqueFd stop, util::UniqueFd stop_reader);
  void Accept();
  void Carry(util::UniqueFd client);

  std::unique_ptr<Context> context_;
  util::UniqueFd listener_;
  int port_;
  int target_port_;
  util::UniqueFd stop_;         // write end: closing it ends every thread
  util::UniqueFd stop_reader_;  // its read end, polled by every thread
  mutable std::mutex mutex_;
  int handshakes_ = 0, failed_ = 0;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace staticbuild
