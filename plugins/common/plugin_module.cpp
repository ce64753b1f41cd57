#include "plugins/common/plugin_module.h"

#include <array>
#include <mutex>
#include <type_traits>

namespace {

// Each calling thread keeps its replies in a node of its own (so a call
// never touches another thread's reply); the nodes are chained so that
// unloading can free them all. The lock and the chain head are trivially
// destructible on purpose: a thread may end (and unlink its node) after the
// library's static objects would have been destroyed.
struct ThreadReplies {
  std::array<Text, 4> kept;
  ThreadReplies* prev = nullptr;
  ThreadReplies* next = nullptr;
  ThreadReplies();
  ~ThreadReplies();
};

static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex gChainLock;
ThreadReplies* gChain = nullptr;

ThreadReplies::ThreadReplies() {
  std::lock_guard<std::mutex> lock(gChainLock);
  next = gChain;
  if (gChain) gChain->prev = this;
  gChain = this;
}

ThreadReplies::~ThreadReplies() {
  std::lock_guard<std::mutex> lock(gChainLock);
  if (prev) prev->next = next;
  else gChain = next;
  if (next) next->prev = prev;
}

ThreadReplies& Mine() {
  thread_local ThreadReplies replies;
  return replies;
}

__attribute__((destructor)) void ReleaseAtUnload() { ReleaseReplies(); }

}  // namespace

Text DuplicateText(const char* argument) { return argument ? Text(argument) : Text(); }

const char* KeepReply(PluginExport which, Text reply) {
  // The node first: making it takes the chain lock itself.
  ThreadReplies& mine = Mine();
  // Unloading frees every thread's replies under the chain lock, so keeping
  // one takes it too. Move-assigning frees the old reply only once the new
  // one is in place.
  std::lock_guard<std::mutex> lock(gChainLock);
  Text& slot = mine.kept[static_cast<size_t>(which)];
  slot = std::move(reply);
  return slot.c_str();
}

void ReleaseReplies() {
  std::lock_guard<std::mutex> lock(gChainLock);
  for (ThreadReplies* r = gChain; r; r = r->next)
    for (Text& t : r->kept) Text().swap(t);
}
