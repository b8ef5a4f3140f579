/*
 * Work is wrapped in a packaged task, pushed on the queue and taken by one of the workers. Each
 * worker loops over test, wait, take and run until it sees the closing flag. Nothing queued runs
 * before StartWorkers, and StopWorkers returns only after the threads are joined.
 */
#include "core/thread_pool.h"

#include <memory>

void TaskQueue::PushBack(const Task& task) {
  std::lock_guard lock(m_mtx);
  m_tasks.push_back(task);
}

bool TaskQueue::PopFront(Task& out) {
  std::lock_guard lock(m_mtx);
  if (m_tasks.empty()) return false;
  out = std::move(m_tasks.front());
  m_tasks.pop_front();
  return true;
}

bool TaskQueue::IsEmpty() {
  std::lock_guard lock(m_mtx);
  return m_tasks.empty();
}

ThreadPool::ThreadPool(unsigned n) : m_threads(n == 0 ? 1 : n) {}

void ThreadPool::StartWorkers() {
  for (auto& slot : m_threads) slot = std::thread(ThreadWorker(this));
}

std::future<void> ThreadPool::QueueTask(void (*fn)(int), int arg) {
  return QueueTask(std::function<void()>(std::bind(fn, arg)));
}

std::future<void> ThreadPool::QueueTask(std::function<void()> fn) {
  // Shared because std::function needs a copyable callable, and a packaged_task can only be moved.
  auto packaged = std::make_shared<std::packaged_task<void()>>(std::move(fn));
  std::future<void> result = packaged->get_future();
  m_queue.PushBack([packaged]() { (*packaged)(); });
  {
    // A worker holds this lock from its empty test until it waits, so the notification cannot fall
    // between the two and be lost.
    std::lock_guard lock(m_mtxWake);
    m_cvWake.notify_one();
  }
  return result;
}

void ThreadPool::StopWorkers() {
  {
    std::lock_guard lock(m_mtxWake);
    m_bClosing = true;
  }
  m_cvWake.notify_all();
  for (auto& slot : m_threads) {
    if (slot.joinable()) slot.join();
  }
}

void ThreadPool::ThreadWorker::operator()() {
  TaskQueue::Task task;
  while (!m_pPool->m_bClosing) {
    bool taken;
    {
      std::unique_lock lock(m_pPool->m_mtxWake);
      // A wake-up with nothing queued is harmless: PopFront then finds nothing.
      if (m_pPool->m_queue.IsEmpty() && !m_pPool->m_bClosing) m_pPool->m_cvWake.wait(lock);
      taken = m_pPool->m_queue.PopFront(task);
    }
    if (taken) {
      task();
      task = nullptr;  // release the packaged task's share before sleeping again
    }
  }
}
