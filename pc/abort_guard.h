// A guard around a call into a library that may end the process with abort() on input it does
// not handle: the processor core's translator does so on some instruction encodings, where a
// real processor raises an invalid-opcode exception. Inside the guard the abort unwinds to the
// guard's caller instead, which can end the run with a message and go on.
//
// The library's state after such an abort is whatever it was mid-operation: the caller may
// still release it, but should not run it again. The guard never nests on one thread's stack
// beyond the one call; frames between the guard and the abort are skipped, so the guarded
// function must be one whose frames hold nothing to destroy (a C library's).
#pragma once

// Runs fn(arg); false when it called abort() (the abort is then over and SIGABRT unblocked).
// SIGABRT outside a guard goes to whatever handled it before the first guard.
bool run_guarding_abort(void (*fn)(void*), void* arg);

// Our own code called back from inside the guarded library (the core's port and code hooks): a
// failed assertion there is ours and must end the process as usual, not pass for the library's.
class AbortGuardPause {
 public:
  AbortGuardPause();
  ~AbortGuardPause();
  AbortGuardPause(const AbortGuardPause&) = delete;
  AbortGuardPause& operator=(const AbortGuardPause&) = delete;

 private:
  void* paused_;
};
