#include <windows.h>

#include <atomic>

#include "platform/parallel_rows.h"

namespace corvel {
namespace {

struct RowJob {
  const std::function<void(std::size_t)>* body = nullptr;
  std::size_t rows = 0;
  std::atomic<std::size_t> next{0};
};

// Every worker pulls rows until none are left, so the split follows the load.
void CALLBACK run_rows(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) {
  auto* job = static_cast<RowJob*>(context);
  for (std::size_t row = job->next++; row < job->rows; row = job->next++) (*job->body)(row);
}

}  // namespace

void parallel_rows(std::size_t rows, const std::function<void(std::size_t)>& body) {
  RowJob job;
  job.body = &body;
  job.rows = rows;
  PTP_WORK work = CreateThreadpoolWork(run_rows, &job, nullptr);
  if (work == nullptr) {
    for (std::size_t row = 0; row < rows; ++row) body(row);
    return;
  }
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  const DWORD workers = info.dwNumberOfProcessors > 1 ? info.dwNumberOfProcessors - 1 : 0;
  for (DWORD i = 0; i < workers; ++i) SubmitThreadpoolWork(work);
  // The calling thread takes rows too, then waits for the workers' last ones.
  run_rows(nullptr, &job, work);
  WaitForThreadpoolWorkCallbacks(work, FALSE);
  CloseThreadpoolWork(work);
}

}  // namespace corvel
