/*
 * Wraps UndoLastReplay for the window. Start runs one undo at a time on the runner and turns its
 * result, a stop or an error into words. It hands them back through the completion, and Stop
 * raises the interrupt flag of the undo under way.
 */
#include "app/replay_undo.h"

#include <new>

#include "container/undo_record.h"
#include "platform/byte_size.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace omf::app {

bool CanUndoReplay(const std::string& path) { return container::HasUndoRecord(path); }

std::string UndoQuestion(const std::string& path) {
  return "Take the last replay of " + FileNamePart(path) +
         " back?\n\nEvery byte it changed gets its old value again, all or nothing, provided the container still "
         "holds what the replay wrote. The undo record beside it, " +
         FileNamePart(container::UndoRecordPath(path)) + ", is removed afterwards.";
}

std::string UndoReplay(const std::string& path, const InterruptFlag* interrupt) {
  const container::UndoResult result = container::UndoLastReplay(path, {.interrupt = interrupt});
  return "Took back the last replay of " + FileNamePart(path) + ": " + FormatByteSize(result.bytes) + " put back";
}

bool ReplayUndo::Start(const std::string& path, std::function<void(bool, const std::string&)> done) {
  if (busy_) return false;
  busy_ = true;
  // The task holds its own reference, so flag_ can be reset while the task still runs.
  auto flag = flag_ = std::make_shared<InterruptFlag>();
  struct Outcome {
    bool done = false;
    std::string text;
  };
  // Written by the task and read by the completion; shared so both see one copy.
  auto outcome = std::make_shared<Outcome>();
  runner_.Run(
      [path, flag, outcome] {
        try {
          outcome->text = UndoReplay(path, flag.get());
          outcome->done = true;
        } catch (const Interrupted&) {
          // A stopped undo reports the container as unchanged, matching the all-or-nothing promise
          // of the question.
          outcome->text = "Stopped: " + FileNamePart(path) + " was left as it was.";
        } catch (const std::bad_alloc&) {
          outcome->text = "Not enough memory";
        } catch (const std::exception& e) {
          outcome->text = e.what();
        }
      },
      [this, outcome, done = std::move(done)] {
        // Cleared before done runs, so done may start another undo.
        busy_ = false;
        flag_.reset();
        done(outcome->done, outcome->text);
      });
  return true;
}

void ReplayUndo::Stop() {
  if (flag_) flag_->Raise();
}

}  // namespace omf::app
