// WorkerPool: the threads the tool's parallel steps share. A run takes a dozen steps
// and each used to start and end its own threads; these start once, on the first step
// that wants them, and then sleep between steps. One step at a time uses them: a step
// inside a step, or one from another thread meanwhile, is told to start its own.
#pragma once

namespace WorkerPool
{

using Task = void (*)(const void* context) noexcept;

// Runs task(context) on the calling thread and on up to `helpers` pool threads at once,
// returning once every one of them has returned. False, having run nothing, when the
// pool is taken by another step, or in a process forked from the one that made it.
[[nodiscard]] bool Run(unsigned int helpers, Task task, const void* context);

} // namespace WorkerPool
