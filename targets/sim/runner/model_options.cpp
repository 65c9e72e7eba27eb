#include "model_options.h"

#include <algorithm>
#include <utility>

namespace sim {
namespace {

struct Registered {
  int order;
  std::unique_ptr<ModelOptions> options;
};

// Filled by static initialisers before main: a function-local list is built on first use.
std::vector<Registered>& registry() {
  static std::vector<Registered> list;
  return list;
}

}  // namespace

bool register_model_options(std::unique_ptr<ModelOptions> options, int order) {
  registry().push_back({order, std::move(options)});
  return true;
}

std::vector<ModelOptions*> model_options() {
  std::vector<Registered*> sorted;
  for (Registered& r : registry()) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Registered* a, const Registered* b) { return a->order < b->order; });
  std::vector<ModelOptions*> list;
  for (Registered* r : sorted) list.push_back(r->options.get());
  return list;
}

}  // namespace sim
