/*
 * Keeps waiting tasks ordered by descending priority, with equal priorities in arrival order, by
 * inserting each task after every task of its priority or higher.
 */
#include <algorithm>

#include "kernel.h"

namespace kernel {

void WaitList::insert(Task* task) {
  auto it = std::find_if(tasks_.begin(), tasks_.end(),
                         [&](const Task* t) { return t->priority < task->priority; });
  tasks_.insert(it, task);
}

void WaitList::remove(Task* task) {
  auto it = std::find(tasks_.begin(), tasks_.end(), task);
  if (it != tasks_.end()) tasks_.erase(it);
}

void WaitList::reposition(Task* task) {
  remove(task);
  insert(task);
}

}  // namespace kernel
