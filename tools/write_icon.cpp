// Writes the application's Windows icon file (the icon group of the resources) to a path.
//   write_icon OUT.ico
#include <fstream>
#include <iostream>

#include "utils/icon_ico.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_icon OUT.ico\n";
    return 2;
  }
  const auto& ico = utils::icon::app_icon_ico();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  if (!out.flush()) {
    std::cerr << "write_icon: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
