#include "TandrelCLI/TandrelCLI.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "TandrelCLI/CLIContext.hpp"
#include "TandrelCLI/DiarizeCommand.hpp"
#include "TandrelCLI/DictationsCommands.hpp"
#include "TandrelCLI/DoctorDiagnostics.hpp"
#include "TandrelCLI/InfoCommand.hpp"
#include "TandrelCLI/MeetingsCommands.hpp"
#include "Concurrency/Error.hpp"

namespace tandrel {

namespace {

// A command line the parser accepted but a command's own argument rules refuse.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Leaf {
    std::function<void()> validate;
    std::function<CommandResult()> run;
    // The diarize commands write their own text instead of the JSON envelope.
    std::function<void(std::ostream& output, std::ostream& error)> runPlain;
};

// The command tree with the option values it fills in. Built once per process.
class CommandTree {
public:
    CommandTree(std::string executableArgument, std::istream& input)
        : executableArgument_(std::move(executableArgument)),
          input_(input),
          root_("Agent-friendly CLI for local Velloro meetings and dictations.", "tandrel-cli") {
        root_.formatter(formatter());
        root_.set_help_flag("-h,--help", "Show help information.");
        root_.require_subcommand(0, 1);
        root_.footer("See 'tandrel-cli help <subcommand>' for detailed help.");

        addLeaf(root_, "spec", "Dump CLI command metadata as JSON.", &spec_, [this] { return runSpec(spec_); });
        addLeaf(root_, "info", "Show resolved support and database paths.", &info_,
                [this] { return runInfo(info_, executableArgument_); });
        CLI::App& doctor = addLeaf(
            root_, "doctor",
            "Content-free environment health check: permissions, models on disk, DB integrity, Local API "
            "reachability, LocalVQE runtime.",
            &doctor_.global, [this] { return runDoctor(doctor_, executableArgument_); });
        doctor
            .add_option("--local-api-port", doctor_.localAPIPort,
                        "Port to probe for Local API reachability (matches the app's default; pass the configured "
                        "port if it was customized in Settings > API).")
            ->type_name("<port>")
            ->capture_default_str();

        CLI::App& meetings = addGroup("meetings", "Inspect and update Velloro meetings.");
        CLI::App& meetingsList = addLeaf(meetings, "list", "List recent meetings.", &meetingsList_.global,
                                         [this] { return runMeetingsList(meetingsList_); });
        addLimit(meetingsList, meetingsList_.limit, "Maximum number of meetings to return.");
        meetingsList.add_option_function<std::int64_t>(
            "--folder-id", [this](const std::int64_t& id) { meetingsList_.folderID = id; },
            "Restrict results to a specific folder ID.")
            ->type_name("<id>");
        CLI::App& meetingsGet = addLeaf(meetings, "get", "Return a full meeting record.", &meetingsGet_.global,
                                        [this] { return runMeetingsGet(meetingsGet_); });
        addID(meetingsGet, meetingsGet_.id, "Meeting ID");
        CLI::App& updateNotes =
            addLeaf(meetings, "update-notes", "Replace stored meeting notes only.", &updateNotes_.global,
                    [this] { return runMeetingsUpdateNotes(updateNotes_, input_); });
        addID(updateNotes, updateNotes_.id, "Meeting ID");
        updateNotes.add_flag("--stdin", updateNotes_.fromStandardInput, "Read the new notes body from stdin.");
        updateNotes.add_option_function<std::string>(
            "--file", [this](const std::string& path) { updateNotes_.file = path; }, "Read the new notes body from a file.")
            ->type_name("<path>");
        leaves_.at(&updateNotes).validate = [this] {
            if (updateNotes_.fromStandardInput == updateNotes_.file.has_value()) {
                throw UsageError("Use exactly one of --stdin or --file.");
            }
        };

        CLI::App& dictations = addGroup("dictations", "Inspect Velloro dictations.");
        CLI::App& dictationsList = addLeaf(dictations, "list", "List recent dictations.", &dictationsList_.global,
                                           [this] { return runDictationsList(dictationsList_); });
        addLimit(dictationsList, dictationsList_.limit, "Maximum number of dictations to return.");
        CLI::App& dictationsGet = addLeaf(dictations, "get", "Return a full dictation record.",
                                          &dictationsGet_.global, [this] { return runDictationsGet(dictationsGet_); });
        addID(dictationsGet, dictationsGet_.id, "Dictation ID");

        static constexpr const char* modelsHelp =
            "Folder holding the diarization models segmentation.onnx and embedding.onnx (default: "
            "speaker-diarization in the model cache, $XDG_CACHE_HOME/tandrel).";
        CLI::App& diarize =
            addGroup("diarize", "Run the offline speaker-diarization pipeline and score it (DER eval harness).");
        CLI::App& diarizeRun = addPlainLeaf(diarize, "run", "Diarize one audio file and emit RTTM speaker turns.",
                                            [this](std::ostream& output, std::ostream& error) {
                                                runDiarize(diarizeRun_, builtInOfflineDiarizer(diarizeRun_.models), output, error);
                                            });
        diarizeRun
            .add_option("audioPath", diarizeRun_.audioPath,
                        "Path to an audio file (wav/m4a/\u2026; resampled to 16kHz internally).")
            ->required()
            ->type_name("<audio-path>");
        addOptionalText(diarizeRun, "--rttm-out", diarizeRun_.rttmOut, "Write RTTM here instead of stdout.", "<path>");
        addOptionalText(diarizeRun, "--uri", diarizeRun_.uri,
                        "Recording identifier written into the RTTM uri column (defaults to the file stem).", "<name>");
        addOptionalText(diarizeRun, "--models", diarizeRun_.models, modelsHelp, "<dir>");

        CLI::App& diarizeEval =
            addPlainLeaf(diarize, "eval", "Score {name.wav, name.rttm} pairs in a corpus against the ratchet baseline.",
                         [this](std::ostream& output, std::ostream& error) {
                             runDiarizeEval(diarizeEval_, builtInOfflineDiarizer(diarizeEval_.models), output, error);
                         });
        diarizeEval.add_option("--corpus", diarizeEval_.corpus, "Directory holding {name.wav, name.rttm} reference pairs.")
            ->required()
            ->type_name("<dir>");
        addOptionalText(diarizeEval, "--baseline", diarizeEval_.baseline,
                        "Path to the ratchet baseline JSON (scripts/quality/diarization-baseline.json).", "<path>");
        addOptionalText(diarizeEval, "--report-out", diarizeEval_.reportOut,
                        "Write the full JSON report here (also printed to stdout).", "<path>");
        addOptionalText(diarizeEval, "--models", diarizeEval_.models, modelsHelp, "<dir>");
        addOptionalText(diarizeEval, "--hypotheses", diarizeEval_.hypotheses,
                        "Score the hypothesis RTTM files <name>.rttm of this directory (from diarize run --rttm-out) "
                        "instead of running the diarizer.",
                        "<dir>");
        diarizeEval.add_flag("--update-baseline", diarizeEval_.updateBaseline,
                             "Tighten the baseline with this run's numbers (refuses to loosen unless --force).");
        diarizeEval.add_flag("--force", diarizeEval_.force,
                             "Allow --update-baseline to overwrite even when a metric regressed (manual, justified).");
        diarizeEval.add_option("--collar", diarizeEval_.collar, "Reference-processing collar in seconds (default 0.25).")
            ->type_name("<seconds>");

        help_ = root_.add_subcommand("help", "Show subcommand help information.");
        help_->add_option("subcommands", helpTopic_, "The subcommand to show help for.")->type_name("<subcommand>");
    }

    CLI::App& root() { return root_; }
    CLI::App* help() const { return help_; }
    bool isGroup(const CLI::App* command) const { return groups_.contains(command); }
    const Leaf* leaf(const CLI::App* command) const {
        const auto found = leaves_.find(command);
        return found == leaves_.end() ? nullptr : &found->second;
    }

    // The deepest command the parser entered (the root when it entered none).
    CLI::App* selected() {
        CLI::App* command = &root_;
        for (std::vector<CLI::App*> chosen = command->get_subcommands(); !chosen.empty();
             chosen = command->get_subcommands()) {
            command = chosen.front();
        }
        return command;
    }

    // The command named by the words after `help`.
    CLI::App* helpTarget() {
        CLI::App* command = &root_;
        for (const std::string& name : helpTopic_) {
            const std::vector<CLI::App*> children =
                command->get_subcommands([&](CLI::App* child) { return child->get_name() == name; });
            if (children.empty()) {
                throw UsageError("Unknown subcommand '" + name + "'.");
            }
            command = children.front();
        }
        return command;
    }

    static std::string path(const CLI::App* command) {
        std::string text = command->get_name();
        for (const CLI::App* parent = command->get_parent(); parent != nullptr; parent = parent->get_parent()) {
            text = parent->get_name() + " " + text;
        }
        return text;
    }

    static std::string helpText(const CLI::App* command) {
        return formatter()->make_help(command, path(command), CLI::AppFormatMode::Normal);
    }

    static std::string usageErrorText(const CLI::App* command, const std::string& message) {
        const std::string usage = formatter()->make_usage(command, path(command));
        return "Error: " + message + "\n" + usage.substr(usage.find_first_not_of('\n')) + "  See '" + path(command) +
               " --help' for more information.\n";
    }

private:
    // One layout for every command's help; subcommands inherit it from the root.
    static const std::shared_ptr<CLI::Formatter>& formatter() {
        static const auto shared = std::make_shared<CLI::Formatter>();
        return shared;
    }

    CLI::App& addGroup(const char* name, const char* about) {
        CLI::App* group = root_.add_subcommand(name, about);
        group->require_subcommand(0, 1);
        group->footer(std::string("See 'tandrel-cli help ") + name + " <subcommand>' for detailed help.");
        groups_.insert(group);
        return *group;
    }

    CLI::App& addLeaf(CLI::App& parent, const char* name, const char* about, GlobalOptions* global,
                      std::function<CommandResult()> run) {
        CLI::App* command = parent.add_subcommand(name, about);
        command->footer("");
        if (global != nullptr) {
            command->add_option_function<std::string>(
                "--db-path", [global](const std::string& value) { global->dbPath = value; },
                "Override the absolute path to recorder.db.")
                ->type_name("<db-path>");
            command->add_option_function<std::string>(
                "--support-dir", [global](const std::string& value) { global->supportDir = value; },
                "Override the Velloro support directory. The CLI will look for recorder.db (or a legacy pemmora.db) "
                "inside it.")
                ->type_name("<support-dir>");
        }
        leaves_[command] = Leaf{{}, std::move(run), {}};
        return *command;
    }

    CLI::App& addPlainLeaf(CLI::App& parent, const char* name, const char* about,
                           std::function<void(std::ostream&, std::ostream&)> run) {
        CLI::App& command = addLeaf(parent, name, about, nullptr, {});
        leaves_.at(&command).runPlain = std::move(run);
        return command;
    }

    static void addOptionalText(CLI::App& command, const char* name, std::optional<std::string>& value,
                                const char* help, const char* typeName) {
        command.add_option_function<std::string>(name, [&value](const std::string& text) { value = text; }, help)
            ->type_name(typeName);
    }

    static void addLimit(CLI::App& command, std::int64_t& limit, const char* help) {
        command.add_option("--limit", limit, help)->type_name("<n>")->capture_default_str();
    }

    static void addID(CLI::App& command, std::int64_t& id, const char* help) {
        command.add_option("id", id, help)->required()->type_name("<id>");
    }

    std::string executableArgument_;
    std::istream& input_;
    CLI::App root_;
    CLI::App* help_ = nullptr;
    std::vector<std::string> helpTopic_;
    std::set<const CLI::App*> groups_;
    std::map<const CLI::App*, Leaf> leaves_;
    GlobalOptions spec_;
    GlobalOptions info_;
    DoctorOptions doctor_;
    MeetingsListOptions meetingsList_;
    MeetingsGetOptions meetingsGet_;
    MeetingsUpdateNotesOptions updateNotes_;
    DictationsListOptions dictationsList_;
    DictationsGetOptions dictationsGet_;
    DiarizeRunOptions diarizeRun_;
    DiarizeEvalOptions diarizeEval_;
};

std::string errorDescription(const std::exception& error) {
    if (const auto* described = dynamic_cast<const Error*>(&error)) {
        return described->description();
    }
    return error.what();
}

}  // namespace

int TandrelCLI::main(const std::vector<std::string>& arguments, Streams streams) {
    const std::string executableArgument = arguments.empty() ? std::string("tandrel-cli") : arguments.front();
    CommandTree tree(executableArgument, streams.input);

    // Parse and validate: help and usage errors end here.
    const Leaf* leaf = nullptr;
    try {
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        if (!reversed.empty()) {
            reversed.pop_back();  // the program's own path
        }
        tree.root().parse(reversed);
        CLI::App* command = tree.selected();
        if (command == tree.help()) {
            streams.output << CommandTree::helpText(tree.helpTarget());
            return exitSuccess;
        }
        if (tree.isGroup(command)) {
            streams.output << CommandTree::helpText(command);
            return exitSuccess;
        }
        leaf = tree.leaf(command);
        if (leaf != nullptr && leaf->validate) {
            leaf->validate();
        }
    } catch (const CLI::CallForHelp&) {
        streams.output << CommandTree::helpText(tree.selected());
        return exitSuccess;
    } catch (const CLI::ParseError& error) {
        streams.error << CommandTree::usageErrorText(tree.selected(), error.what());
        return exitUsage;
    } catch (const UsageError& error) {
        streams.error << CommandTree::usageErrorText(tree.selected(), error.what());
        return exitUsage;
    }

    // Run: the root alone prints the command table.
    try {
        if (leaf != nullptr && leaf->runPlain) {
            leaf->runPlain(streams.output, streams.error);
            streams.output.flush();
            return exitSuccess;
        }
        const CommandResult result = leaf != nullptr
                                         ? leaf->run()
                                         : CommandResult{"tandrel-cli", specPayload(),
                                                         CLIContext::resolve(GlobalOptions{}).databaseURL, {}};
        emitSuccess(streams.output, result);
        return exitSuccess;
    } catch (const std::exception& error) {
        streams.error << "Error: " << errorDescription(error) << "\n";
        return exitFailure;
    }
}

}  // namespace tandrel
