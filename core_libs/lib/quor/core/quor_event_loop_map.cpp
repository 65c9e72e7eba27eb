/*
 * Keeps an AVL tree of caller-owned nodes keyed by address: the map only links the nodes and
 * counts them. Each node stores its subtree height, with null counting 0 and a leaf 1; insert and
 * remove recurse down and rebalance on the way back up, so sibling heights never differ by more
 * than one. A key already present is not inserted again, and for_each visits nodes in increasing
 * address order.
 */
#include "quor_event_loop_map.h"

namespace {

using Node = QuorEventLoopMapNode;

int32_t height(const Node* node) {
  return node ? node->height : 0;
}

void update(Node* node) {
  const int32_t left = height(node->left);
  const int32_t right = height(node->right);
  node->height = (left > right ? left : right) + 1;
}

// The pivot's right subtree moves under node; node is updated first because the pivot's new height
// depends on it.
Node* rotate_right(Node* node) {
  Node* pivot = node->left;
  node->left = pivot->right;
  pivot->right = node;
  update(node);
  update(pivot);
  return pivot;
}

Node* rotate_left(Node* node) {
  Node* pivot = node->right;
  node->right = pivot->left;
  pivot->left = node;
  update(node);
  update(pivot);
  return pivot;
}

// Restores the height difference of at most one below `node`; returns the subtree's new root.
Node* rebalance(Node* node) {
  update(node);
  const int32_t balance = height(node->left) - height(node->right);
  if (balance > 1) {
    // Left-right case: if the left child leans right, it is rotated left first so that one right
    // rotation restores balance.
    if (height(node->left->left) < height(node->left->right)) node->left = rotate_left(node->left);
    return rotate_right(node);
  }
  if (balance < -1) {
    if (height(node->right->right) < height(node->right->left)) {
      node->right = rotate_right(node->right);
    }
    return rotate_left(node);
  }
  return node;
}

// Keys are compared as addresses; only the order matters, not what they point to.
bool less(const void* a, const void* b) {
  return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

// On a duplicate key inserted stays false, so every ancestor is returned unchanged and the
// existing node stays in the tree.
Node* insert(Node* root, Node* node, bool* inserted) {
  if (!root) {
    *inserted = true;
    return node;
  }
  if (less(node->key, root->key)) {
    root->left = insert(root->left, node, inserted);
  } else if (less(root->key, node->key)) {
    root->right = insert(root->right, node, inserted);
  } else {
    return root;
  }
  // Only the nodes on the path of a real insertion are rebalanced.
  return *inserted ? rebalance(root) : root;
}

// Detaches the smallest node of the subtree into `*smallest`; returns the subtree's new root.
Node* remove_smallest(Node* root, Node** smallest) {
  if (!root->left) {
    *smallest = root;
    return root->right;
  }
  root->left = remove_smallest(root->left, smallest);
  return rebalance(root);
}

Node* remove(Node* root, const void* key, Node** removed) {
  if (!root) return nullptr;
  if (less(key, root->key)) {
    root->left = remove(root->left, key, removed);
  } else if (less(root->key, key)) {
    root->right = remove(root->right, key, removed);
  } else {
    *removed = root;
    // A node with at most one child is replaced by that child; otherwise the smallest node of the
    // right subtree takes its place, which keeps the order.
    if (!root->left || !root->right) return root->left ? root->left : root->right;
    Node* successor = nullptr;
    Node* right = remove_smallest(root->right, &successor);
    successor->left = root->left;
    successor->right = right;
    return rebalance(successor);
  }
  // If the key is absent, removed stays null and no node is rebalanced; this relies on the caller
  // starting removed at null.
  return *removed ? rebalance(root) : root;
}

void for_each(Node* node, void (*visit)(Node*, void*), void* context) {
  if (!node) return;
  for_each(node->left, visit, context);
  visit(node, context);
  for_each(node->right, visit, context);
}

}  // namespace

QuorEventLoopMapNode* quor_event_loop_map_find(const QuorEventLoopMap* map, const void* key) {
  Node* node = map->root;
  while (node) {
    if (less(key, node->key)) {
      node = node->left;
    } else if (less(node->key, key)) {
      node = node->right;
    } else {
      return node;
    }
  }
  return nullptr;
}

bool quor_event_loop_map_insert(QuorEventLoopMap* map, QuorEventLoopMapNode* node) {
  // The links and height are reset here, so a node taken out earlier can be inserted again.
  node->left = nullptr;
  node->right = nullptr;
  node->height = 1;
  bool inserted = false;
  map->root = insert(map->root, node, &inserted);
  if (inserted) ++map->size;
  return inserted;
}

QuorEventLoopMapNode* quor_event_loop_map_remove(QuorEventLoopMap* map, const void* key) {
  Node* removed = nullptr;
  map->root = remove(map->root, key, &removed);
  if (removed) {
    --map->size;
    // The detached node is left with no links and height 0.
    removed->left = nullptr;
    removed->right = nullptr;
    removed->height = 0;
  }
  return removed;
}

void quor_event_loop_map_for_each(const QuorEventLoopMap* map,
                                  void (*visit)(QuorEventLoopMapNode* node, void* context),
                                  void* context) {
  // The recursion depth is the tree's height, which the balancing keeps logarithmic in the size.
  for_each(map->root, visit, context);
}
