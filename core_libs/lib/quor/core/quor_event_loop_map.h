// The event loop's map from object address to subscription: an intrusive AVL tree, so that
// subscribing allocates nothing beyond the subscription itself and a lookup stays short while
// interrupts are held off.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct QuorEventLoopMapNode {
  const void* key;
  QuorEventLoopMapNode* left;
  QuorEventLoopMapNode* right;
  int32_t height;  // of the subtree rooted here; a leaf has 1
};

struct QuorEventLoopMap {
  QuorEventLoopMapNode* root;
  size_t size;
};

// The node stored under `key`, or null.
QuorEventLoopMapNode* quor_event_loop_map_find(const QuorEventLoopMap* map, const void* key);

// Adds `node` under `node->key`. False, with nothing changed, when the key is already there.
bool quor_event_loop_map_insert(QuorEventLoopMap* map, QuorEventLoopMapNode* node);

// Takes the node stored under `key` out of the map and returns it, or null when there is none.
QuorEventLoopMapNode* quor_event_loop_map_remove(QuorEventLoopMap* map, const void* key);

// Calls `visit` for every node in ascending key order; `visit` must not change the map.
void quor_event_loop_map_for_each(const QuorEventLoopMap* map,
                                  void (*visit)(QuorEventLoopMapNode* node, void* context),
                                  void* context);
