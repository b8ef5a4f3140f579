// Fixed pool of worker threads fed from one first-in, first-out queue. The
// program makes one (g_pool) at start-up and stops it once at exit; its only
// task is a capture run, of which at most one is queued or running.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

class TaskQueue {
 public:
  using Task = std::function<void()>;

  void PushBack(const Task& task);
  // Moves the oldest task into `out`; false when nothing is queued.
  bool PopFront(Task& out);
  bool IsEmpty();

 private:
  std::deque<Task> m_tasks;
  std::mutex m_mtx;  // the queue lock; taken after m_mtxWake, never before
};

class ThreadPool {
 public:
  // n slots, no thread started yet; at least one slot even when n is 0.
  explicit ThreadPool(unsigned n);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Starts one worker per slot, slot 0 first. Called once.
  void StartWorkers();
  // Queues fn(arg); the future stores completion or the exception fn threw.
  std::future<void> QueueTask(void (*fn)(int), int arg);
  // Queues fn(), likewise.
  std::future<void> QueueTask(std::function<void()> fn);
  // Raises the closing flag, wakes idle workers and joins them all, slot 0
  // first. A running task finishes; tasks still queued afterwards never run.
  void StopWorkers();

 private:
  class ThreadWorker {
   public:
    explicit ThreadWorker(ThreadPool* pool) : m_pPool(pool) {}
    void operator()();

   private:
    ThreadPool* m_pPool;
  };

  std::atomic<bool> m_bClosing{false};  // set once by StopWorkers
  TaskQueue m_queue;                    // pending tasks
  std::vector<std::thread> m_threads;   // one slot per worker
  std::mutex m_mtxWake;                 // held while a worker tests, waits and takes
  std::condition_variable m_cvWake;     // idle workers wait here
};
