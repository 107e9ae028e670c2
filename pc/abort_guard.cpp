#include "abort_guard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

#include <pthread.h>

namespace {

thread_local sigjmp_buf* t_guard = nullptr;
struct sigaction g_previous;

void on_abort(int signal) {
  if (sigjmp_buf* guard = t_guard) {
    t_guard = nullptr;
    siglongjmp(*guard, 1);
  }
  // Not ours: as if the guard had never been installed.
  sigaction(SIGABRT, &g_previous, nullptr);
  std::raise(signal);
}

void install_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action = {};
    action.sa_handler = on_abort;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, &g_previous);
  });
}

}  // namespace

bool run_guarding_abort(void (*fn)(void*), void* arg) {
  install_once();
  sigjmp_buf guard;
  sigjmp_buf* outer = t_guard;
  // No signal mask saved: that would cost a system call on every call.
  if (sigsetjmp(guard, 0) != 0) {
    t_guard = outer;
    sigset_t abrt;
    sigemptyset(&abrt);
    sigaddset(&abrt, SIGABRT);
    pthread_sigmask(SIG_UNBLOCK, &abrt, nullptr);
    return false;
  }
  t_guard = &guard;
  fn(arg);
  t_guard = outer;
  return true;
}

AbortGuardPause::AbortGuardPause() : paused_(t_guard) { t_guard = nullptr; }
AbortGuardPause::~AbortGuardPause() { t_guard = static_cast<sigjmp_buf*>(paused_); }
