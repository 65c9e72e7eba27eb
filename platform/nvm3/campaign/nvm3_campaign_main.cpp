// nvm3-campaign: the power-cut campaign from the command line (scripts/soak nvm).
//   nvm3-campaign --cuts N [--seed S]
// Prints each fault found, then one closing line; exit status 0 only when no object was lost
// and nothing else went wrong.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "campaign.h"

int main(int argc, char** argv) {
  nvm3_campaign::Options options;
  options.cuts = 10000;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--cuts") == 0 && has_value) {
      options.cuts = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--seed") == 0 && has_value) {
      options.seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: nvm3-campaign [--cuts N] [--seed S]\n");
      return 2;
    }
  }
  options.on_fault = [](const std::string& text) { std::printf("fault: %s\n", text.c_str()); };
  const nvm3_campaign::Result r = nvm3_campaign::run(options);
  std::printf("nvm: %llu power cuts (%llu inside an erase), %llu operations, %llu repacks, %llu writes refused "
              "for a full store, seed %llu\n",
              static_cast<unsigned long long>(r.cuts), static_cast<unsigned long long>(r.cut_in_erase),
              static_cast<unsigned long long>(r.operations), static_cast<unsigned long long>(r.repacks),
              static_cast<unsigned long long>(r.full), static_cast<unsigned long long>(options.seed));
  std::printf("nvm: %llu cuts made, %llu objects lost, %llu failed openings, %llu errors with power on\n",
              static_cast<unsigned long long>(r.cuts), static_cast<unsigned long long>(r.lost),
              static_cast<unsigned long long>(r.open_failures), static_cast<unsigned long long>(r.errors));
  return r.lost == 0 && r.open_failures == 0 && r.errors == 0 ? 0 : 1;
}
