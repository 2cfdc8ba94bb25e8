// Research jobs: the job's files and texts, the agent run through sh, and the worker.
#include "assistant/research.h"

#include <new>
#include <utility>

#include "app/data_dir.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/text.h"
#include "speech/audio_cleanup.h"
#include "speech/audio_history.h"
#include "speech/cloud_transcribe.h"
#include "speech/local_dictation.h"
#include "speech/overlay.h"
#include "speech/recording_session.h"

namespace orrindal {

namespace {

// The lines every script starts with: its arguments by name, the prompt read from its file, and
// the move into the work folder.
constexpr std::string_view kScriptCommon =
    "prompt_file=\"$1\"\n"
    "out_file=\"$2\"\n"
    "log_file=\"$3\"\n"
    "work_dir=\"$4\"\n"
    "prompt=$(cat \"$prompt_file\")\n"
    "cd \"$work_dir\" || exit 1\n";

// codex writes its final answer to the report itself and all its output to the log.
constexpr std::string_view kCodexLine =
    "codex exec --skip-git-repo-check --dangerously-bypass-approvals-and-sandbox --config "
    "model_reasoning_effort=medium -o \"$out_file\" \"$prompt\" >>\"$log_file\" 2>&1";

// claude's standard output becomes the report; its errors go to the log.
constexpr std::string_view kClaudeLine =
    "claude --dangerously-skip-permissions -p \"$prompt\" >\"$out_file\" 2>>\"$log_file\"";

// Longest piece of a transcript written into a log line.
constexpr std::size_t kLoggedTextBytes = 80;

// The samples as the little-endian float bytes the service takes.
std::string_view sampleBytes(std::span<const float> samples) {
  return {reinterpret_cast<const char*>(samples.data()), samples.size_bytes()};
}

}  // namespace

ResearchJob makeResearchJob(std::string_view request, std::string_view tool,
                            std::string_view data_dir, std::int64_t ms) {
  std::string base = strCat(data_dir, "/research-", ms);
  ResearchJob job;
  job.request = std::string(request);
  job.tool = std::string(tool);
  job.output_path = base + ".md";
  job.log_path = base + ".log";
  job.prompt_path = base + ".prompt.txt";
  job.work_dir = std::string(data_dir);
  return job;
}

Result<ResearchAgent> researchAgentFor(std::string_view tool) {
  if (tool.empty() || equalsIgnoreCaseAscii(tool, "auto") || equalsIgnoreCaseAscii(tool, "codex"))
    return ResearchAgent::codex;
  if (equalsIgnoreCaseAscii(tool, "claude") || equalsIgnoreCaseAscii(tool, "claude-code"))
    return ResearchAgent::claude;
  return Unexpected(Error::InvalidResearchTool);
}

std::string_view researchAgentName(ResearchAgent agent) {
  return agent == ResearchAgent::claude ? "claude" : "codex";
}

std::string researchScript(ResearchAgent agent) {
  return strCat(kScriptCommon, agent == ResearchAgent::claude ? kClaudeLine : kCodexLine);
}

std::string researchPrompt(const ResearchJob& job) {
  return strCat(
      "You are a local deep research agent launched by Orrindal.\n"
      "Research the spoken request thoroughly using the tools you have available.\n"
      "Write the final answer as markdown to this file on disk: ",
      job.output_path,
      "\n"
      "Also return the same markdown as your final response.\n"
      "The markdown should include a title, a direct answer, supporting detail, and sources or "
      "links when relevant.\n"
      "Make reasonable assumptions and proceed without asking follow-up questions unless you are "
      "blocked.\n"
      "\n"
      "Spoken request:\n",
      job.request);
}

std::string researchPlaceholder(const ResearchJob& job, ResearchAgent agent) {
  return strCat("# Deep Research Running\n\n- Tool: ", researchAgentName(agent),
                "\n- Prompt: ", job.prompt_path, "\n- Log: ", job.log_path, "\n\n## Request\n\n",
                job.request, "\n\nThe background agent is still running.");
}

std::string researchLogHeader(const ResearchJob& job, ResearchAgent agent) {
  return strCat("tool=", researchAgentName(agent), "\nprompt_file=", job.prompt_path,
                "\noutput_file=", job.output_path, "\n\n");
}

std::string researchFailureReport(const ResearchJob& job, std::string_view reason) {
  return strCat("# Deep Research Failed\n\n", reason, "\n\n- Request: ", job.request,
                "\n- Log: ", job.log_path);
}

void writeResearchFailure(const ResearchJob& job, std::string_view reason) {
  std::string report;
  try {
    report = researchFailureReport(job, reason);
  } catch (const std::bad_alloc&) {
    return;
  }
  (void)writeFile(job.output_path, report, 0600);
}

void logInvalidResearchTool(Error e) { logError("invalid research tool: ", e); }
void logResearchPromptBuildFailed(Error e) { logError("research prompt build failed: ", e); }
void logResearchPromptWriteFailed(Error e) { logError("research prompt write failed: ", e); }
void logResearchStartFailed(Error e) { logError("research command failed to start: ", e); }

Result<> researchJobMain(std::unique_ptr<ResearchJob> job) {
  auto agent = researchAgentFor(job->tool);
  if (!agent) {
    logInvalidResearchTool(agent.error());
    writeResearchFailure(*job, "Research tool must be codex or claude.");
    return Unexpected(agent.error());
  }

  std::string prompt;
  try {
    prompt = researchPrompt(*job);
  } catch (const std::bad_alloc&) {
    logResearchPromptBuildFailed(Error::OutOfMemory);
    writeResearchFailure(*job, "Failed to build the deep research prompt.");
    return Unexpected(Error::OutOfMemory);
  }
  if (auto written = writeFile(job->prompt_path, prompt, 0600); !written) {
    logResearchPromptWriteFailed(written.error());
    writeResearchFailure(*job, "Failed to write the research prompt file.");
    return written;
  }

  // The placeholder and the log header are conveniences for a reader; the job runs without them.
  try {
    // The agent's redirections keep these modes: the request and the report stay private.
    (void)writeFile(job->output_path, researchPlaceholder(*job, *agent), 0600);
    (void)writeFile(job->log_path, researchLogHeader(*job, *agent), 0600);
  } catch (const std::bad_alloc&) {
  }

  // The request travels inside the prompt file; the script only ever sees file paths as its
  // positional parameters, so nothing spoken can change what the shell runs.
  auto end = runQuietExit({"sh", "-lc", researchScript(*agent), "orrindal-research",
                           job->prompt_path, job->output_path, job->log_path, job->work_dir});
  if (!end) {
    logResearchStartFailed(end.error());
    writeResearchFailure(*job, "Failed to launch the deep research command.");
    return Unexpected(end.error());
  }
  if (end->terminated) {
    writeResearchFailure(*job, "The deep research command terminated unexpectedly.");
    return Unexpected(Error::ProcessFailed);
  }
  if (end->exit_code != 0) {
    std::string reason;
    try {
      reason =
          strCat("Deep research exited with status ", end->exit_code, ". See ", job->log_path, ".");
    } catch (const std::bad_alloc&) {
      reason = "Deep research failed.";
    }
    writeResearchFailure(*job, reason);
    return Unexpected(Error::ProcessFailed);
  }
  return {};
}

Result<Thread> queueResearchJob(const Config& config, std::string_view request,
                                ResearchWorker worker, Result<>* outcome) {
  auto data = dataDir();
  if (!data) return Unexpected(data.error());
  if (auto made = makeDir(*data, 0700); !made) return Unexpected(made.error());

  auto* job = new ResearchJob(makeResearchJob(request, config.research_tool, *data, nowMillis()));
  std::string report = job->output_path;
  // The thread body takes the job over; when the thread never starts the job is ours to free.
  // Only a waiting caller outlives the worker, so only it hears how the job ended.
  if (worker == ResearchWorker::detach) outcome = nullptr;
  auto body = [job, outcome] {
    Result<> ended = researchJobMain(std::unique_ptr<ResearchJob>(job));
    if (outcome) *outcome = ended;
  };
  Thread running;
  if (worker == ResearchWorker::wait) {
    auto started = startThread(body);
    if (!started) {
      delete job;
      return Unexpected(Error::Unexpected);
    }
    running = std::move(*started);
  } else if (!startDetachedThread(body)) {
    delete job;
    return Unexpected(Error::Unexpected);
  }
  logInfo("research queued: ", report);
  return running;
}

Result<std::string> transcribeCloudOrLocal(const Config& config, std::span<const float> samples) {
  if (config.mode == TranscriptionMode::cloud && config.api_key) {
    std::string filler;
    auto text = transcribeCloud(config, *config.api_key, sampleBytes(samples), &filler);
    if (text) {
      logInfo("cloud returned ", text->size(),
              " bytes: ", singleLine(cutBytes(*text, kLoggedTextBytes)));
      return std::move(*text);
    }
    // The service heard the recording and found only filler words: the local model is the
    // stand-in for a service that cannot be reached, not a second opinion.
    if (text.error() == Error::DegenerateTranscript) {
      printFillerOnly(filler);
      return Unexpected(Error::DegenerateTranscript);
    }
    logWarn("cloud transcribe failed: ", text.error());
  }
  return localInferenceFallback(config, samples);
}

Result<> runResearch(const Config& config, ResearchWorker worker) {
  auto session = startRecordingSession(config.sample_rate);
  if (!session) return Unexpected(session.error());

  // Without its window nothing can be recorded; that is a failure, not a cancel by the user.
  if (!session->openWindow(openRecordingOverlay)) return Unexpected(Error::WindowInitFailed);
  if (runRecordingOverlay(session->capture()) == RecordingOutcome::cancelled) {
    logInfo("research cancelled");
    return {};
  }
  session->stop();
  if (session->samples().empty()) return {};

  session->saveToHistory(config, "research");
  std::span<float> cleaned = preprocessAudio(session->samples());
  session->closeWindow();
  if (cleaned.empty()) return {};
  auto transcript = transcribeCloudOrLocal(config, cleaned);
  if (!transcript) {
    // Only fillers heard is like silence: nothing was asked. Any other error is the mode's.
    if (transcript.error() == Error::DegenerateTranscript) return {};
    return Unexpected(transcript.error());
  }
  if (std::string_view stem = session->historyStem(); !stem.empty()) {
    if (auto stored = saveHistoryTranscript(stem, *transcript); !stored)
      printTranscriptSaveFailed(stored.error());
  }
  Result<> job;  // how the job ended, for a caller that waits for it
  auto queued = queueResearchJob(config, *transcript, worker, &job);
  // The microphone and the history are released before the wait: the agent may take long.
  session->release();
  if (!queued) return Unexpected(queued.error());
  if (!queued->joinable()) return {};
  queued->join();
  return job;
}

}  // namespace orrindal
