// The program entry: makes sure both connection settings exist, reads them
// into the one connection record of the process and hands it to the menus.
// Any failure on the way ends the program through the fatal report.

#include <unistd.h>

#include <memory>
#include <string_view>
#include <utility>

#include "api/client.h"
#include "step/chain.h"
#include "step/root.h"
#include "storage/storage.h"
#include "util/diag.h"

namespace {

constexpr std::string_view kUrlKey = "ZORVA_API_URL";
constexpr std::string_view kSecretKey = "ZORVA_API_SECRET";
constexpr std::string_view kDefaultUrl = "http://127.0.0.1:9090";
constexpr std::string_view kDefaultSecret = "";

// Writes the default of each setting that is missing.
void checkConf() {
  auto store = storage::Client::Open();
  if (!store) util::Fatal(store.error());
  if (auto ok = store->CheckKey(kUrlKey, kDefaultUrl); !ok) util::Fatal(ok.error());
  if (auto ok = store->CheckKey(kSecretKey, kDefaultSecret); !ok) util::Fatal(ok.error());
  store->Close();
}

// The stored values exactly as read: an odd URL is the user's to fix in the
// settings screen, not ours to correct here.
api::Client getClientData() {
  auto store = storage::Client::Open();
  if (!store) util::Fatal(store.error());
  auto url = store->GetUrl();
  if (!url) util::Fatal(url.error());
  auto secret = store->GetSecret();
  if (!secret) util::Fatal(secret.error());
  api::Client client{std::move(*url), std::move(*secret)};
  store->Close();
  return client;
}

}  // namespace

// Command-line arguments are ignored.
int main() {
  checkConf();
  auto client = getClientData();

  auto ended = step::RunChain(std::make_unique<step::Root>(client));
  if (!ended) util::Fatal(ended.error());
  // Straight out: screens may leave signal watchers and HTTP threads behind,
  // and nothing needs flushing, all output being unbuffered.
  ::_exit(0);
}
