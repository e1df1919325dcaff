#include "step/config.h"

#include <string>

#include "storage/storage.h"
#include "tui/tui.h"
#include "url/base_url.h"
#include "util/diag.h"

namespace step {
namespace {

constexpr std::string_view kLabel = "Update Zorva-CLI config";
constexpr std::string_view kUrlItem = "Zorva API Url";
constexpr std::string_view kSecretItem = "Zorva API Secret";
constexpr char32_t kSecretMask = U'*';
constexpr std::string_view kUnknownUrlType = "Unknown url type.";

// The shared record first, then the file; a failed write ends the program.
util::Status editUrl(storage::Client& store, api::Client& client) {
  const std::string current = TRY(store.GetUrl());
  const std::string typed = TRY(tui::Show(tui::LinePrompt{std::string(kUrlItem), current, ValidateUrl}));
  // Used and kept as typed; the normalised form served only the check.
  client.BaseURL = typed;
  return store.SetUrl(typed);
}

util::Status editSecret(storage::Client& store, api::Client& client) {
  const std::string current = TRY(store.GetSecret());
  const std::string typed = TRY(tui::Show(tui::LinePrompt{std::string(kSecretItem), current, {}, kSecretMask}));
  client.Secret = typed;
  return store.SetSecret(typed);
}

}  // namespace

util::Status ValidateUrl(const std::string& text) {
  switch (TRY(url::CheckBaseUrl(text))) {
    case url::BaseUrlShape::Matches:
      return {};
    case url::BaseUrlShape::UnknownType:
      break;
  }
  return util::Fail(std::string(kUnknownUrlType));
}

util::Result<std::unique_ptr<Step>> Config::Run() {
  const tui::Choice choice =
      TRY(tui::Show(tui::SelectList{std::string(kLabel), {std::string(kUrlItem), std::string(kSecretItem)}}));
  // A failed edit is not the main menu's to handle: it ends the program here.
  if (auto edited = setConfig(choice.Text); !edited) util::Fatal(edited.error());
  return std::move(LastStep);
}

util::Status Config::setConfig(std::string_view item) {
  // Held open, the settings file locked, while the user types, so no other
  // instance changes the settings meanwhile; every way out closes it.
  storage::Client store = TRY(storage::Client::Open());
  if (item == kUrlItem) {
    TRY(editUrl(store, Client));
  } else if (item == kSecretItem) {
    TRY(editSecret(store, Client));
  }
  store.Close();
  return {};
}

}  // namespace step
