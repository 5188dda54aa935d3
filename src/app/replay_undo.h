// "Undo last replay" in the window and the item browser: whether it is
// offered, the question asked first, the undo itself off the window's
// thread (container/undo_record.h) and the words of its result.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/task_runner.h"
#include "platform/interrupt.h"

namespace omf::app {

// Whether the container at `path` has a replay to take back (an undo
// record; whether it still fits is found when it is used).
bool CanUndoReplay(const std::string& path);

// The question asked before the last replay of `path` is taken back.
std::string UndoQuestion(const std::string& path);

// Takes the last replay of `path` back; returns what was done ("Took back
// the last replay of c.omf: 4000 bytes put back"). Raises what
// UndoLastReplay raises.
std::string UndoReplay(const std::string& path, const InterruptFlag* interrupt);

// One undo at a time, run by `runner`; `done` gets, on the window's
// thread, whether it was done and the words to show (the result, the
// refusal or the error).
class ReplayUndo {
 public:
  explicit ReplayUndo(TaskRunner& runner) : runner_(runner) {}
  // Stops an undo under way (it is rolled back); the runner must end its
  // tasks before this goes.
  ~ReplayUndo() { Stop(); }

  bool Busy() const { return busy_; }
  // False when one is under way already.
  bool Start(const std::string& path, std::function<void(bool done, const std::string& text)> done);
  void Stop();

 private:
  TaskRunner& runner_;
  bool busy_ = false;
  std::shared_ptr<InterruptFlag> flag_;
};

}  // namespace omf::app
