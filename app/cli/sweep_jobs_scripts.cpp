// Scripts that hand a planned sweep to an existing job runner. Each job is one
// `velka sweep job DIR INDEX`, and a job whose result exists ends at once, so
// running a script again after failures runs only what is missing.
#include <algorithm>

#include "cli/sweep_jobs.hpp"

namespace velka::cli {
namespace fs = std::filesystem;

namespace {

// Slurm reads #SBATCH lines itself, without a shell, and treats `%` in file
// names as a pattern: only plain paths can be written there safely.
Result<void> plain_for_slurm(const std::string& text, const std::string& what) {
  for (unsigned char c : text)
    if (c < 0x21 || c == 0x7f || c == '"' || c == '\'' || c == '\\' || c == '%' || c == '$' || c == '`')
      return fail(what + " `" + text + "` cannot be written into a Slurm script: use a path without spaces, quotes, `%`, `$` or backslashes");
  return {};
}

bool plain_name(const std::string& text) {
  return !text.empty() && std::ranges::all_of(text, [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-' ||
           c == '.' || c == ',';
  });
}

std::string job_command(const fs::path& dir, const EmitOptions& o, const std::string& index) {
  return shell_quote(o.velka.string()) + " sweep job " + shell_quote(dir.string()) + " " + index;
}

}  // namespace

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

Result<std::string> slurm_script(const fs::path& dir, std::size_t jobs, const EmitOptions& o) {
  if (jobs == 0) return fail("the sweep in " + dir.string() + " has no jobs: there is nothing to submit");
  if (auto ok = plain_for_slurm(dir.string(), "the sweep directory"); !ok) return fail(ok.error());
  if (o.partition && !plain_name(*o.partition))
    return fail("partition `" + *o.partition + "` is not a Slurm partition name");
  if (o.max_parallel && *o.max_parallel == 0) return fail("--max-parallel must be at least 1");

  std::string array = "0-" + std::to_string(jobs - 1);
  if (o.max_parallel) array += "%" + std::to_string(*o.max_parallel);
  std::string s =
      "#!/bin/sh\n"
      "# The sweep in " + dir.string() + " as one Slurm job array: task i runs job i.\n"
      "# Submit with `sbatch " + (dir / "sweep.sbatch").string() + "`; when every task has ended,\n"
      "# `velka sweep merge " + dir.string() + "` prints the points.\n"
      "# A task whose result exists ends at once: submit again to run only what failed.\n"
      "# Clusters refuse arrays longer than their MaxArraySize (1001 unless configured).\n"
      "#SBATCH --job-name=velka-sweep\n"
      "#SBATCH --array=" + array + "\n"
      "#SBATCH --ntasks=1\n"
      "#SBATCH --cpus-per-task=1\n"
      "#SBATCH --output=" + (dir / "logs" / "slurm-%A_%a.out").string() + "\n";
  if (o.partition) s += "#SBATCH --partition=" + *o.partition + "\n";
  s += "exec " + job_command(dir, o, "\"$SLURM_ARRAY_TASK_ID\"") + "\n";
  return s;
}

Result<std::string> parallel_script(const fs::path& dir, std::size_t jobs, const EmitOptions& o) {
  if (jobs == 0) return fail("the sweep in " + dir.string() + " has no jobs: there is nothing to run");
  if (o.jobs_per_host && *o.jobs_per_host == 0) return fail("--jobs must be at least 1");
  // parallel replaces {…} patterns anywhere in the command, quoted or not.
  for (const std::string& path : {dir.string(), o.velka.string()})
    if (path.find_first_of("{}") != std::string::npos)
      return fail("`" + path + "` cannot be written into a GNU parallel command: use a path without braces");
  std::string s =
      // The directory appears only quoted: in a comment, a newline in its name would end the comment.
      "#!/bin/sh\n"
      "# Runs this sweep with GNU parallel: on this machine, or with\n"
      "# `--sshloginfile FILE` on the hosts listed there (each must see the program and the\n"
      "# sweep directory at the same paths). Other arguments go to parallel, e.g. `-j 4`.\n"
      "# A job whose result exists ends at once: run the script again to finish an\n"
      "# interrupted sweep. Then `velka sweep merge DIR` prints the points.\n"
      "set -eu\n"
      "seq 0 " + std::to_string(jobs - 1) + " | parallel --joblog " +
      shell_quote((dir / "logs" / "parallel.log").string());
  if (o.sshloginfile) s += " --sshloginfile " + shell_quote(*o.sshloginfile);
  if (o.jobs_per_host) s += " -j " + std::to_string(*o.jobs_per_host);
  // One shell word: parallel runs it through a shell (locally or over ssh) with {} replaced.
  s += " \"$@\" " + shell_quote(job_command(dir, o, "{}")) + "\n";
  return s;
}

}  // namespace velka::cli
