// The library's fork handlers, registered once when the library is loaded: each calls the parts
// of the state's owners (see fork_handlers.h).
#include "common/fork_handlers.h"

#include <pthread.h>

namespace zqapi {
namespace {

void PrepareForFork() { parallel::ReadCpusBeforeFork(); }

void MakeUsableInChild() {
  parallel::LeavePoolInChild();
  MakeParamsUsableInChild();
  MakeColourCacheUsableInChild();
}

__attribute__((constructor)) void RegisterForkHandlers() {
  pthread_atfork(&PrepareForFork, nullptr, &MakeUsableInChild);
}

}  // namespace
}  // namespace zqapi
