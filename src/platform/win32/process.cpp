#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

#include "platform/command_line.h"
#include "platform/environment_list.h"
#include "platform/process_os.h"
#include "platform/win32/handle_io.h"
#include "platform/win32/text.h"
#include "platform/win32/unique_handle.h"

namespace aruv::platform {
namespace {

// taskkill walks the tree from the system's process list; it gets this long before it is
// ended itself and the job object does the rest.
constexpr DWORD kTaskkillWaitMs = 10000;
// A terminated process ends at once; this only bounds a wait that would otherwise never end.
constexpr DWORD kEndWaitMs = 30000;

// Blocked pipe reads and writes are cancelled with CancelSynchronousIo on their threads. A call
// may be just about to start when the abandon comes, so the cancel is repeated until every
// thread in a call has left it (for a bounded time).
class HandleAbandon : public PipeAbandon {
 public:
  // The calling thread is about to read or write; false once abandoned.
  bool enter(HANDLE& thread) {
    std::lock_guard<std::mutex> guard(lock_);
    if (abandoned_) return false;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      thread = nullptr;
    }
    if (thread) in_call_.push_back(thread);
    return true;
  }
  // Left the call; true when it was abandoned meanwhile.
  bool leave(HANDLE thread) {
    std::lock_guard<std::mutex> guard(lock_);
    if (thread) {
      in_call_.erase(std::remove(in_call_.begin(), in_call_.end(), thread), in_call_.end());
      CloseHandle(thread);
    }
    return abandoned_;
  }
  void abandon() override {
    for (int round = 0; round < kCancelRounds; ++round) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        abandoned_ = true;
        if (in_call_.empty()) return;
        for (HANDLE thread : in_call_) CancelSynchronousIo(thread);
      }
      Sleep(kCancelPauseMs);
    }
  }

 private:
  static constexpr int kCancelRounds = 200;
  static constexpr DWORD kCancelPauseMs = 5;
  std::mutex lock_;
  bool abandoned_ = false;
  std::vector<HANDLE> in_call_;
};

class PipeReader : public Reader {
 public:
  PipeReader(UniqueHandle h, std::shared_ptr<HandleAbandon> abandon) : h_(std::move(h)), abandon_(std::move(abandon)) {}
  Result<size_t> read(char* buffer, size_t size) override {
    HANDLE thread = nullptr;
    if (!abandon_->enter(thread)) return read_held(buffer, size);
    auto got = read_handle(h_.get(), buffer, size);
    if (!abandon_->leave(thread)) return got;
    // Abandoned during the read: what it got still counts, else what the pipe holds.
    if (got && *got > 0) return got;
    return read_held(buffer, size);
  }

 private:
  // After the abandon: what the pipe holds already, without waiting; a holder that keeps
  // writing is cut off after kReadAfterAbandon bytes.
  Result<size_t> read_held(char* buffer, size_t size) {
    DWORD held = 0;
    if (read_since_abandon_ >= kReadAfterAbandon || !PeekNamedPipe(h_.get(), nullptr, 0, nullptr, &held, nullptr) ||
        held == 0) {
      return size_t{0};
    }
    size = std::min({size, static_cast<size_t>(held), kReadAfterAbandon - read_since_abandon_});
    auto got = read_handle(h_.get(), buffer, size);
    if (!got) return size_t{0};
    read_since_abandon_ += *got;
    return got;
  }

  UniqueHandle h_;
  std::shared_ptr<HandleAbandon> abandon_;
  size_t read_since_abandon_ = 0;
};

class PipeWriter : public Writer {
 public:
  PipeWriter(UniqueHandle h, std::shared_ptr<HandleAbandon> abandon) : h_(std::move(h)), abandon_(std::move(abandon)) {}
  Status write_all(std::string_view bytes) override {
    HANDLE thread = nullptr;
    if (!abandon_->enter(thread)) return make_error("The pipe was abandoned");
    auto put = write_all_handle(h_.get(), bytes);
    if (abandon_->leave(thread)) return make_error("The pipe was abandoned");
    return put;
  }

 private:
  UniqueHandle h_;
  std::shared_ptr<HandleAbandon> abandon_;
};

struct StdioPair {
  UniqueHandle parent;
  UniqueHandle child;  // inheritable; listed for the child explicitly
};

Result<StdioPair> make_stdio(StdioMode mode, bool child_reads) {
  StdioPair pair;
  if (mode == StdioMode::Null) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    pair.child = UniqueHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                    OPEN_EXISTING, 0, nullptr));
    if (!pair.child.get()) return make_error(last_os_error_text());
    return pair;
  }
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return make_error(last_os_error_text());
  pair.parent = UniqueHandle(child_reads ? write_end : read_end);
  pair.child = UniqueHandle(child_reads ? read_end : write_end);
  // Only the child's end is inheritable, and only the child's CreateProcess lists it.
  if (!SetHandleInformation(pair.child.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return make_error(last_os_error_text());
  }
  return pair;
}

std::wstring system_program(const wchar_t* name) {
  wchar_t dir[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH + 1);
  std::wstring base = (n > 0 && n <= MAX_PATH) ? std::wstring(dir, n) : std::wstring(L"C:\\Windows\\System32");
  return base + L"\\" + name;
}

Result<std::wstring> environment_block(const ProcessSpec& launch) {
  EnvironmentEntries<wchar_t> base;
  if (launch.replace_environment) {
    for (const auto& [name, value] : *launch.replace_environment) base.emplace_back(widen(name), widen(value));
  } else {
    wchar_t* strings = GetEnvironmentStringsW();
    if (!strings) return make_error(last_os_error_text());
    for (const wchar_t* p = strings; *p; p += wcslen(p) + 1) base.push_back(split_environment_entry(std::wstring_view(p)));
    FreeEnvironmentStringsW(strings);
  }
  std::vector<EnvironmentEdit<wchar_t>> edits;
  for (const auto& change : launch.env_changes) {
    edits.push_back({widen(change.name), change.value ? std::optional<std::wstring>(widen(*change.value)) : std::nullopt});
  }
  auto env = apply_environment_edits(std::move(base), edits, true);
  ARUV_TRY(env);
  // The block is sorted by name without regard to case, as the system keeps its own.
  std::stable_sort(env->begin(), env->end(), [](const auto& a, const auto& b) {
    return CompareStringOrdinal(a.first.data(), static_cast<int>(a.first.size()), b.first.data(),
                                static_cast<int>(b.first.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& [name, value] : *env) {
    block += name;
    block += L'=';
    block += value;
    block += L'\0';
  }
  block += L'\0';
  if (env->empty()) block += L'\0';
  return block;
}

}  // namespace

struct OsChild {
  UniqueHandle process;
  UniqueHandle job;
  DWORD pid = 0;
  // Off for taskkill itself, which is ended without running another taskkill.
  bool taskkill_on_kill = true;
};

void OsChildDelete::operator()(OsChild* child) const { delete child; }

namespace {

std::optional<ExitStatus> ended_status(const OsChild& child) {
  if (WaitForSingleObject(child.process.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(child.process.get(), &code)) return std::nullopt;
  return ExitStatus{ExitStatus::Kind::Exited, code};
}

// A thread attribute list that lets only the given handles reach the child, whatever else of
// ours is inheritable. Stays where it was made: the list points into it.
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
  ~InheritOnly() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }

  Status init() {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return make_error(last_os_error_text());
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return make_error(last_os_error_text());
    }
    return {};
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Puts the suspended child in a job that ends it and all it starts when the last handle to the
// job closes. Without a job the child still runs; the tree kill applies all the same.
void put_in_job(OsChild& child) {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
      AssignProcessToJobObject(job.get(), child.process.get())) {
    child.job = std::move(job);
  }
}

ChildPipes parent_ends(StdioPair& in, StdioPair& out, StdioPair& err) {
  ChildPipes pipes;
  auto abandon = std::make_shared<HandleAbandon>();
  if (in.parent.valid()) pipes.stdin_pipe = std::make_unique<PipeWriter>(std::move(in.parent), abandon);
  if (out.parent.valid()) pipes.stdout_pipe = std::make_unique<PipeReader>(std::move(out.parent), abandon);
  if (err.parent.valid()) pipes.stderr_pipe = std::make_unique<PipeReader>(std::move(err.parent), abandon);
  pipes.abandon = std::move(abandon);
  return pipes;
}

Result<StartedChild> start(const ProcessSpec& launch, bool taskkill_on_kill) {
  if (launch.program.find('\0') != std::string::npos) return make_error("The program path holds a NUL character");
  auto line = windows_command_line(launch.program, launch.args);
  ARUV_TRY(line);
  auto block = environment_block(launch);
  ARUV_TRY(block);

  auto in = make_stdio(launch.stdin_mode, true);
  ARUV_TRY(in);
  auto out = make_stdio(launch.stdout_mode, false);
  ARUV_TRY(out);
  auto err = make_stdio(launch.stderr_mode, false);
  ARUV_TRY(err);

  InheritOnly inherit({in->child.get(), out->child.get(), err->child.get()});
  ARUV_TRY(inherit.init());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in->child.get();
  si.StartupInfo.hStdOutput = out->child.get();
  si.StartupInfo.hStdError = err->child.get();
  si.lpAttributeList = inherit.list();

  std::wstring application = is_batch_program(launch.program) ? system_program(L"cmd.exe") : widen(launch.program);
  std::wstring command_line = widen(*line);
  std::wstring working_dir = widen(launch.working_dir);
  PROCESS_INFORMATION pi{};
  // Suspended until it is in its job, so nothing it starts can escape the job.
  DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, block->data(),
                      working_dir.empty() ? nullptr : working_dir.c_str(), &si.StartupInfo, &pi)) {
    return make_error(last_os_error_text());
  }
  UniqueHandle thread(pi.hThread);
  StartedChild started;
  started.child.reset(new OsChild);
  OsChild& child = *started.child;
  child.process = UniqueHandle(pi.hProcess);
  child.pid = pi.dwProcessId;
  child.taskkill_on_kill = taskkill_on_kill;
  started.pid = pi.dwProcessId;

  put_in_job(child);
  ResumeThread(pi.hThread);
  started.pipes = parent_ends(*in, *out, *err);
  return started;
}

void run_taskkill(DWORD pid) {
  ProcessSpec launch;
  launch.program = narrow(system_program(L"taskkill.exe"));
  launch.args = {"/T", "/F", "/PID", std::to_string(pid)};
  auto taskkill = start(launch, false);
  // Its failure is ignored: terminating the child and its job follows anyway.
  if (!taskkill) return;
  WaitForSingleObject(taskkill->child->process.get(), kTaskkillWaitMs);
  ignore_result(kill_child_tree(*taskkill->child), "taskkill's own status says nothing of the tree");
}

// One wait on the process handle, which is signalled when the child ends.
class HandleEndWait : public EndWait {
 public:
  explicit HandleEndWait(HANDLE process) : process_(process) {}
  Result<bool> wait_until(std::chrono::steady_clock::time_point deadline) override {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto ms = std::min<std::chrono::milliseconds::rep>(left.count(), INFINITE - 1);
    if (WaitForSingleObject(process_, static_cast<DWORD>(ms)) == WAIT_FAILED) return make_error(last_os_error_text());
    return true;
  }

 private:
  HANDLE process_;
};

}  // namespace

Result<StartedChild> start_child(const ProcessSpec& launch) { return start(launch, true); }

Result<std::optional<ExitStatus>> peek_exit(OsChild& child) { return ended_status(child); }

std::optional<ExitStatus> kill_child_tree(OsChild& child) {
  if (WaitForSingleObject(child.process.get(), 0) == WAIT_TIMEOUT) {
    if (child.taskkill_on_kill) run_taskkill(child.pid);
    // Refused when the child has ended meanwhile, which is what we want anyway.
    TerminateProcess(child.process.get(), 1);
  }
  // Whatever the child left behind in its job.
  if (child.job.get()) TerminateJobObject(child.job.get(), 1);
  WaitForSingleObject(child.process.get(), kEndWaitMs);
  return ended_status(child);
}

// The job holds the tree until the host's end; there is nothing to reap.
void release_ended(OsChild&) {}

bool tree_alive(OsChild& child) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  return !child.job.get() ||
         !QueryInformationJobObject(child.job.get(), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) ||
         info.ActiveProcesses != 0;
}

// Each job held all of its tree.
void kill_escaped_descendants() {}

std::unique_ptr<EndWait> watch_for_end(OsChild& child) { return std::make_unique<HandleEndWait>(child.process.get()); }

uint32_t current_process_id() { return GetCurrentProcessId(); }

bool process_alive(uint32_t pid) {
  UniqueHandle h(OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!h.get()) return GetLastError() == ERROR_ACCESS_DENIED;
  return WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace aruv::platform
