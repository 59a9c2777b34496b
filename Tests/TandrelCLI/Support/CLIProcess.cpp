#include "TandrelCLI/Support/CLIProcess.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::testing {

namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace

CLIRun runProgram(const std::filesystem::path& program, const CLIInvocation& invocation) {
    TemporaryDirectory streams;
    std::ofstream(streams / "stdin", std::ios::binary) << invocation.standardInput;
    const int input = open((streams / "stdin").c_str(), O_RDONLY | O_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (streams / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (streams / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!invocation.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, invocation.workingDirectory.c_str());
    }

    std::vector<std::string> arguments{invocation.programArgument.empty() ? program.string() : invocation.programArgument};
    arguments.insert(arguments.end(), invocation.arguments.begin(), invocation.arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (const auto& [name, value] : invocation.environment) {
        variables.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        close(input);
        throw std::runtime_error("could not start " + program.string());
    }
    int status = 0;
    waitpid(child, &status, 0);
    CLIRun run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.standardOutput = contents(streams / "stdout");
    run.standardError = contents(streams / "stderr");
    run.standardInputOffset = static_cast<long>(lseek(input, 0, SEEK_CUR));
    close(input);
    return run;
}

}  // namespace tandrel::testing
