// A few hundred power cuts per run; scripts/soak nvm runs any number.
#include "campaign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PowerCutCampaign, NoCommittedObjectIsLostAcrossCuts) {
  std::vector<std::string> faults;
  nvm3_campaign::Options options;
  options.seed = 20261215;
  options.cuts = 400;
  options.on_fault = [&](const std::string& text) { faults.push_back(text); };
  const nvm3_campaign::Result r = nvm3_campaign::run(options);

  for (const auto& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(r.cuts, options.cuts);
  EXPECT_EQ(r.lost, 0u);
  EXPECT_EQ(r.open_failures, 0u);
  EXPECT_EQ(r.errors, 0u);
  // The mix must reach the paths that matter: repacking and cuts inside an erase.
  EXPECT_GT(r.repacks, 0u);
  EXPECT_GT(r.cut_in_erase, 0u);
}

}  // namespace
