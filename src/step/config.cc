#include "step/config.h"

#include <string>

#include "step/url_validator.h"
#include "storage/storage.h"
#include "tui/tui.h"
#include "util/diag.h"

namespace step {
namespace {

constexpr std::string_view kLabel = "Update Zorva-CLI config";
constexpr std::string_view kUrlItem = "Zorva API Url";
constexpr std::string_view kSecretItem = "Zorva API Secret";
constexpr char32_t kSecretMask = U'*';

// The shared record first, then the file; a failed write ends the program.
util::Status editUrl(storage::Client& store, api::Client& client) {
  auto current = store.GetUrl();
  if (!current) return std::unexpected(current.error());
  auto typed = tui::Show(tui::LinePrompt{std::string(kUrlItem), *current, ValidateUrl});
  if (!typed) return std::unexpected(typed.error());
  // Used and kept as typed; the normalised form served only the check.
  client.BaseURL = *typed;
  return store.SetUrl(*typed);
}

util::Status editSecret(storage::Client& store, api::Client& client) {
  auto current = store.GetSecret();
  if (!current) return std::unexpected(current.error());
  auto typed = tui::Show(tui::LinePrompt{std::string(kSecretItem), *current, {}, kSecretMask});
  if (!typed) return std::unexpected(typed.error());
  client.Secret = *typed;
  return store.SetSecret(*typed);
}

}  // namespace

util::Result<std::unique_ptr<Step>> Config::Run() {
  auto choice = tui::Show(tui::SelectList{std::string(kLabel), {std::string(kUrlItem), std::string(kSecretItem)}});
  if (!choice) return std::unexpected(choice.error());
  // A failed edit is not the main menu's to handle: it ends the program here.
  if (auto edited = setConfig(choice->Text); !edited) util::Fatal(edited.error());
  return std::move(LastStep);
}

util::Status Config::setConfig(std::string_view item) {
  // Held open, the settings file locked, while the user types, so no other
  // instance changes the settings meanwhile; every way out closes it.
  auto store = storage::Client::Open();
  if (!store) return std::unexpected(store.error());
  util::Status edited;
  if (item == kUrlItem) {
    edited = editUrl(*store, Client);
  } else if (item == kSecretItem) {
    edited = editSecret(*store, Client);
  }
  if (!edited) return edited;
  store->Close();
  return {};
}

}  // namespace step
