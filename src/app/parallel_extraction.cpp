#include "app/parallel_extraction.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace omf::app {
namespace {

// Hands a worker's reports to the run's listener one at a time.
class SerializedObserver final : public container::ExtractObserver {
 public:
  SerializedObserver(RunListener& listener, std::mutex& mutex) : listener_(listener), mutex_(mutex) {}
  void Checking(std::uint64_t done, std::uint64_t total) override {
    std::lock_guard lock(mutex_);
    listener_.Checking(done, total);
  }
  void ExtractionStarted(std::uint64_t entries, std::uint64_t bytes) override {
    std::lock_guard lock(mutex_);
    listener_.ExtractionStarted(entries, bytes);
  }
  void ItemWritten(const std::string& path, std::uint64_t bytes) override {
    std::lock_guard lock(mutex_);
    listener_.ItemWritten(path, bytes);
  }
  void EntryDone() override {
    std::lock_guard lock(mutex_);
    listener_.EntryDone();
  }
  void Notice(const std::string& text) override {
    std::lock_guard lock(mutex_);
    static_cast<container::ExtractObserver&>(listener_).Notice(text);
  }

 private:
  RunListener& listener_;
  std::mutex& mutex_;
};

// Whose turn it is to name items, and from which container on the run
// was abandoned.
class NamingTurns {
 public:
  // Waits for container i's turn; false when the run was abandoned at or
  // before i.
  bool Await(std::size_t i) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return turn_ == i || i >= abandoned_from_; });
    return i < abandoned_from_;
  }
  bool Abandoned(std::size_t i) {
    std::lock_guard lock(mutex_);
    return i >= abandoned_from_;
  }
  // Container i has named its items, or failed without naming them.
  void Pass(std::size_t i) {
    std::lock_guard lock(mutex_);
    if (turn_ == i) turn_ = i + 1;
    changed_.notify_all();
  }
  // No container from `i` on may name or write.
  void AbandonFrom(std::size_t i) {
    std::lock_guard lock(mutex_);
    abandoned_from_ = std::min(abandoned_from_, i);
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t turn_ = 0;
  std::size_t abandoned_from_ = SIZE_MAX;
};

bool IsInterruption(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Interrupted&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Where one worker would have stopped: the first container, in argument
// order, that was not run, was interrupted, or failed (unless the run keeps
// going); the size of `slots` when none.
std::size_t WhereOneWorkerStops(const std::vector<ExtractionSlot>& slots, bool keep_going) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const ExtractionSlot& slot = slots[i];
    if (slot.state == ExtractionSlot::State::kNotRun) return i;
    if (slot.state == ExtractionSlot::State::kFailed && (!keep_going || IsInterruption(slot.error))) return i;
  }
  return slots.size();
}

}  // namespace

std::vector<ExtractionSlot> ExtractInParallel(const std::vector<std::string>& inputs, const std::string& folder,
                                              const container::ExtractOptions& options, container::ItemNaming& naming,
                                              RunListener& listener, unsigned jobs, bool keep_going) {
  std::vector<ExtractionSlot> slots(inputs.size());
  std::mutex report;
  NamingTurns turns;
  // One flag per container, raised with the run's, or alone when an
  // earlier container's failure ends the run: the later ones stop at once.
  std::deque<InterruptFlag> stops;
  for (std::size_t i = 0; i < inputs.size(); ++i) stops.emplace_back(options.interrupt);
  const auto abandon_from = [&](std::size_t from) {
    turns.AbandonFrom(from);
    for (std::size_t j = from; j < stops.size(); ++j) stops[j].Raise();
  };
  std::atomic<std::size_t> next{0};
  // A container named twice is read by one turn at a time: the later turn
  // waits until the earlier one has finished with it.
  std::vector<std::size_t> same_as_earlier(inputs.size(), SIZE_MAX);
  {
    std::map<FileIdentity, std::size_t> last;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const auto id = IdentityOf(inputs[i]);
      if (!id) continue;
      if (auto it = last.find(*id); it != last.end()) same_as_earlier[i] = it->second;
      last[*id] = i;
    }
  }
  std::mutex finish_mutex;
  std::condition_variable finished_changed;
  std::vector<bool> finished(inputs.size(), false);
  auto work = [&] {
    SerializedObserver observer(listener, report);
    for (std::size_t i = next++; i < inputs.size(); i = next++) {
      // However this turn ends, a later turn on the same file may go on.
      struct MarkFinished {
        std::size_t i;
        std::mutex& mutex;
        std::condition_variable& changed;
        std::vector<bool>& finished;
        ~MarkFinished() {
          {
            std::lock_guard lock(mutex);
            finished[i] = true;
          }
          changed.notify_all();
        }
      } mark{i, finish_mutex, finished_changed, finished};
      {
        std::lock_guard lock(report);
        if (listener.StopRequested()) abandon_from(i);
      }
      if (turns.Abandoned(i)) continue;  // a single worker would not have reached it
      ExtractionSlot& slot = slots[i];
      {
        std::lock_guard lock(report);
        listener.InputStarted(i, inputs.size(), inputs[i]);
      }
      if (same_as_earlier[i] != SIZE_MAX) {
        std::unique_lock lock(finish_mutex);
        finished_changed.wait(lock, [&] { return finished[same_as_earlier[i]]; });
      }
      bool named = false;
      try {
        container::ExtractOptions own = options;
        own.interrupt = &stops[i];
        container::ContainerExtraction extraction(inputs[i], own, &observer);
        if (turns.Await(i)) {
          extraction.Name(naming);
          named = true;
          turns.Pass(i);
          slot.result = extraction.Write(folder, slot.outcomes);
          slot.state = ExtractionSlot::State::kDone;
        }
      } catch (...) {
        slot.error = std::current_exception();
        slot.state = ExtractionSlot::State::kFailed;
        if (!keep_going) {
          abandon_from(i + 1);
        } else if (!named && turns.Await(i)) {
          turns.Pass(i);
        }
      }
      std::lock_guard lock(report);
      listener.InputDone(i);
    }
  };
  const unsigned workers = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(inputs.size())));
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  // What later containers wrote before they were stopped goes again, so
  // that the folder holds what one worker would have left.
  for (std::size_t i = WhereOneWorkerStops(slots, keep_going) + 1; i < slots.size(); ++i) {
    for (const container::ExtractedEntry& e : slots[i].outcomes) {
      if (e.outcome != container::EntryOutcome::kWritten) continue;
      if (options.staging != nullptr) {
        options.staging->Discard(e.path);  // a file it was to replace stays
      } else {
        RemoveFile(e.path);
      }
    }
    slots[i] = ExtractionSlot{};
  }
  return slots;
}

}  // namespace omf::app
