// Research jobs: a spoken request becomes a markdown report written by an outside coding-agent
// tool (codex or claude) that runs in the data folder through a small sh script, on a worker
// thread of its own.
//
// Calling order: runResearch records, transcribes (transcribeCloudOrLocal) and hands the request
// to queueResearchJob, whose worker runs researchJobMain. The three files of a job tell a reader
// where it stands: the placeholder report while the agent runs, then the agent's answer or a
// failure report, and the log.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/config.h"
#include "platform/error.h"
#include "platform/thread.h"

namespace orrindal {

// The work order handed to a worker. The worker owns it and releases it on every path.
struct ResearchJob {
  std::string request;      // the transcript of the spoken request (UTF-8)
  std::string tool;         // research_tool as configured when the job was queued
  std::string output_path;  // the report, "<data>/research-<ms>.md"
  std::string log_path;     // "<data>/research-<ms>.log"
  std::string prompt_path;  // "<data>/research-<ms>.prompt.txt"
  std::string work_dir;     // the data folder, where the agent runs
};

enum class ResearchAgent { codex, claude };

// What happens to the worker once the job is queued. The command-line mode waits for it, since
// ending the process would kill a job already reported as queued; the listen daemon keeps
// running, so its jobs go on detached.
enum class ResearchWorker { wait, detach };

// The --research procedure and the listen daemon's research action: records the request in the
// recording window, keeps it in the audio history, transcribes it and queues the job. Success
// also covers a cancelled, empty or silent recording and a transcript of fillers only (then no
// job is queued). Errors: those of openMicCapture, WasapiStartFailed, WindowInitFailed (the
// recording window did not open), the transcription's (transcribeCloudOrLocal), those of
// queueResearchJob, and with `wait` the job's own (researchJobMain).
Result<> runResearch(const Config& config, ResearchWorker worker);

// Cloud transcription when `mode` is cloud and an API key is set, falling back to the local
// recogniser when the cloud gives no text; the local recogniser alone otherwise. Errors:
// DegenerateTranscript, after the filler warning, when the service heard only filler words (no
// fallback then); else those of localInferenceFallback when neither gave a usable text. Every
// failure is logged here or by the parts called.
Result<std::string> transcribeCloudOrLocal(const Config& config, std::span<const float> samples);

// Creates the data folder when missing (one level), names the job's three files from the current
// millisecond, starts its worker and logs "info: research queued: <report>". With `wait` the
// returned thread is the running worker for the caller to join, and `outcome` (when given)
// receives the job's result before that thread ends; with `detach` the thread is empty and
// `outcome` is not used. Errors: NoHomeDir, the folder creation's error, Unexpected when the
// thread cannot start.
Result<Thread> queueResearchJob(const Config& config, std::string_view request,
                                ResearchWorker worker, Result<>* outcome = nullptr);

// The job for `request` with its files named "<data_dir>/research-<ms>" + ".md" / ".log" /
// ".prompt.txt".
ResearchJob makeResearchJob(std::string_view request, std::string_view tool,
                            std::string_view data_dir, std::int64_t ms);

// The worker's body: checks the tool, writes the prompt, the placeholder report and the log
// header, runs the agent through "sh" without a time limit and writes a failure report when it
// could not run or failed. Errors, each after its failure report: InvalidResearchTool,
// OutOfMemory (the prompt), the prompt write's error, the start error of "sh", ProcessFailed
// (the agent's shell was killed or exited with a code other than 0).
Result<> researchJobMain(std::unique_ptr<ResearchJob> job);

// Empty, "auto" and "codex" mean codex; "claude" and "claude-code" mean claude (ASCII case
// ignored). Anything else: InvalidResearchTool.
Result<ResearchAgent> researchAgentFor(std::string_view tool);
// "codex" or "claude".
std::string_view researchAgentName(ResearchAgent agent);

// The script given to sh -lc. It takes the prompt file, report, log and work folder as $1..$4
// and hands the prompt to the agent as one quoted argument, so the request never becomes part of
// a command line.
std::string researchScript(ResearchAgent agent);
// The agent's instructions followed by the request as it is.
std::string researchPrompt(const ResearchJob& job);
// The report shown while the agent runs.
std::string researchPlaceholder(const ResearchJob& job, ResearchAgent agent);
// The first lines of the log.
std::string researchLogHeader(const ResearchJob& job, ResearchAgent agent);
// "# Deep Research Failed" with the reason, the request and the log path.
std::string researchFailureReport(const ResearchJob& job, std::string_view reason);
// Writes the failure report over the report file; a failed write is ignored.
void writeResearchFailure(const ResearchJob& job, std::string_view reason);

// "error: invalid research tool: " + error.
void logInvalidResearchTool(Error e);
// "error: research prompt build failed: " + error.
void logResearchPromptBuildFailed(Error e);
// "error: research prompt write failed: " + error.
void logResearchPromptWriteFailed(Error e);
// "error: research command failed to start: " + error.
void logResearchStartFailed(Error e);

}  // namespace orrindal
