// Shows the widgets on this terminal, one after the other, and tells what
// each returned, and after the URL prompt how often it validated its text.
// `tui-demo WIDGET` shows only that one: menu, long, empty, prompt or
// secret. A second argument `foreign-sigterm` first installs a
// SIGTERM handler of the demo's own, which the widgets must leave in place.
#include <unistd.h>

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "tui/tui.h"
#include "util/diag.h"

namespace {

void Report(const util::Result<tui::Choice>& choice) {
  util::WriteOut(choice ? "chose " + std::to_string(choice->Index) + " " + choice->Text + "\n"
                        : "error: " + choice.error().message + "\n");
}

void Report(const util::Result<std::string>& text) {
  util::WriteOut(text ? "entered [" + *text + "]\n" : "error: " + text.error().message + "\n");
}

tui::SelectList Menu() {
  return {"Function Select",
          {"Proxy Type", "Select Proxy", "Realtime Traffic", "Proxy Log", "CLI config", "Exit"},
          10};
}

tui::SelectList Long() {
  tui::SelectList list{"Select Global Proxy", {"Latency Test"}, 5};
  for (int i = 1; i <= 11; ++i) {
    list.Rows.push_back("node-" + std::to_string(i) + (i == 3 ? " " + tui::MarkGood() : ""));
  }
  return list;
}

std::size_t url_checks = 0;

tui::LinePrompt Url() {
  return {"Zorva API Url", "http://127.0.0.1:9090", [](const std::string& text) -> util::Status {
            ++url_checks;
            if (!text.starts_with("http://") && !text.starts_with("https://")) {
              return util::Fail("the URL must start with http:// or https://");
            }
            return {};
          }};
}

tui::LinePrompt Secret() { return {"Zorva API Secret", "s3cret", {}, U'*'}; }

extern "C" void OwnSigterm(int) {
  constexpr std::string_view kText = "own handler\n";
  [[maybe_unused]] ssize_t n = write(1, kText.data(), kText.size());
  _exit(7);
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view widget = argc > 1 ? argv[1] : "all";
  if (argc > 2 && std::string_view(argv[2]) == "foreign-sigterm") {
    std::signal(SIGTERM, OwnSigterm);
  }
  bool all = widget == "all";
  if (all || widget == "menu") Report(tui::Show(Menu()));
  if (all || widget == "long") Report(tui::Show(Long()));
  if (widget == "empty") Report(tui::Show(tui::SelectList{"Proxy Mode", {}}));
  if (all || widget == "prompt") {
    Report(tui::Show(Url()));
    util::WriteOut("validated " + std::to_string(url_checks) + " times\n");
  }
  if (all || widget == "secret") Report(tui::Show(Secret()));
  return 0;
}
