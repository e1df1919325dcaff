// demo-settings URL SECRET: writes the program's two connection settings
// into the settings store under $HOME, with the program's own store code.
// `make demo` points a throwaway HOME at the stand-in daemon with it.

#include "storage/storage.h"
#include "util/diag.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    util::WriteErr("usage: demo-settings URL SECRET\n");
    return 2;
  }
  auto store = storage::Client::Open();
  if (!store) util::Fatal(store.error());
  auto wrote = store->SetUrl(argv[1]);
  if (wrote) wrote = store->SetSecret(argv[2]);
  store->Close();
  if (!wrote) util::Fatal(wrote.error());
  return 0;
}
