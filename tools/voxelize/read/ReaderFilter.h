// The system calls the model reader child may make once it runs a parser: it
// reads files, writes its hand-over (pipe and scene file) and standard error,
// manages its memory and threads, and leaves. No socket, no exec, no new
// process, no file opened for writing, no ptrace, no new privileges; a socket
// is refused (EACCES), any other call ends the child with SIGSYS.
#pragma once

// Installs the filter on the calling process (and every thread it starts
// later). False, with errno from the kernel, when the kernel refuses it.
[[nodiscard]] bool ConfineReader(int wireFd, int sceneFd);
