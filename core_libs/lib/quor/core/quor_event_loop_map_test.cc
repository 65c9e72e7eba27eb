/*
 * Runs a seeded random mix of inserts and removals on the intrusive AVL map and checks the map
 * after every step against a std::set. Each step checks membership, size, key order and balance.
 * CheckedHeight recomputes every stored height as part of the check. A final in-order walk must
 * match the set.
 */
#include "quor_event_loop_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

// Height of the subtree, or -1 when it breaks the balance or the key order.
int CheckedHeight(const QuorEventLoopMapNode* node, uintptr_t low, uintptr_t high) {
  // An empty subtree counts 0, so a leaf works out to 1, matching the height field's rule.
  if (!node) return 0;
  const auto key = reinterpret_cast<uintptr_t>(node->key);
  if (key < low || key > high) return -1;
  // Narrowing the bounds to key - 1 and key + 1 checks the order against every ancestor, not only
  // the parent.
  const int left = CheckedHeight(node->left, low, key - 1);
  const int right = CheckedHeight(node->right, key + 1, high);
  if (left < 0 || right < 0 || left - right > 1 || right - left > 1) return -1;
  const int height = (left > right ? left : right) + 1;
  // Comparing with the stored height catches a node whose height was left stale after a rotation.
  return height == node->height ? height : -1;
}

std::vector<uintptr_t> InOrder(const QuorEventLoopMap& map) {
  std::vector<uintptr_t> keys;
  // The lambda captures nothing, so it converts to the plain function pointer; the vector travels
  // through the context pointer.
  quor_event_loop_map_for_each(
      &map,
      [](QuorEventLoopMapNode* node, void* out) {
        static_cast<std::vector<uintptr_t>*>(out)->push_back(
            reinterpret_cast<uintptr_t>(node->key));
      },
      &keys);
  return keys;
}

TEST(QuorEventLoopMapTest, StaysOrderedAndBalancedThroughRandomInsertsAndRemovals) {
  constexpr uintptr_t kKeys = 200;
  std::vector<QuorEventLoopMapNode> nodes(kKeys);
  std::set<uintptr_t> reference;
  QuorEventLoopMap map = {};
  std::mt19937 random(917);
  for (int step = 0; step < 5000; ++step) {
    // Object addresses are multiples of 8; key 0 is never used.
    const uintptr_t index = random() % kKeys;
    // Index 0..199 maps to keys 8..1600, so the lower bound of 1 in CheckedHeight never rejects a
    // real key.
    const uintptr_t key = (index + 1) * 8;
    const void* address = reinterpret_cast<const void*>(key);
    if (random() % 2) {
      // On a duplicate this node is already in the map under the same key, so rewriting the key
      // changes nothing.
      nodes[index].key = address;
      const bool fresh = reference.insert(key).second;
      if (fresh) {
        ASSERT_TRUE(quor_event_loop_map_insert(&map, &nodes[index]));
      } else {
        // A second node with a key already there is refused.
        QuorEventLoopMapNode duplicate = {address, nullptr, nullptr, 0};
        ASSERT_FALSE(quor_event_loop_map_insert(&map, &duplicate));
      }
    } else {
      QuorEventLoopMapNode* removed = quor_event_loop_map_remove(&map, address);
      ASSERT_EQ(removed, reference.erase(key) ? &nodes[index] : nullptr);
    }
    ASSERT_EQ(quor_event_loop_map_find(&map, address),
              reference.count(key) ? &nodes[index] : nullptr);
    ASSERT_EQ(map.size, reference.size());
    ASSERT_GE(CheckedHeight(map.root, 1, UINTPTR_MAX), 0) << "at step " << step;
  }
  EXPECT_EQ(InOrder(map), std::vector<uintptr_t>(reference.begin(), reference.end()));
}

}  // namespace
