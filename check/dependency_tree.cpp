#include "check/dependency_tree.h"

#include <deque>
#include <map>

#include "check/dll_search.h"

namespace check {

namespace {

// The name the loader looks for: ".dll" added to a name without a dot.
std::string LookupName(const std::string& name) {
    return name.find('.') == std::string::npos ? name + ".dll" : name;
}

std::string Hex4(uint16_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
    return text;
}

// Why an image's tables cannot be used for the walk; none when they can.
std::optional<std::string> ImageProblem(const pe::ReadResult& read) {
    if (read.problem != pe::Problem::None) return "not a DLL: " + std::string(pe::ProblemText(read.problem));
    const pe::Image& image = read.image;
    if (image.machine != pe::kMachineI386 || image.pe32Plus) {
        const char* name = pe::MachineName(image.machine);
        return "not a 32-bit x86 DLL: it is " +
               (name ? std::string(name) + " (machine " + Hex4(image.machine) + ")" : "machine " + Hex4(image.machine));
    }
    return std::nullopt;
}

class Walker {
public:
    Walker(const std::string& libraryName, const pe::Image& library, DllFinder& finder)
        : libraryName_(libraryName), library_(library), finder_(finder) {}

    DependencyWalk Walk(const std::vector<std::string>& forwarders) {
        // With the library: its imports and theirs.
        for (const std::string& name : library_.imports)
            Add(name, kLibrary, Dependency::Need::Import, Dependency::Group::Load);
        Expand();
        // When an operation is bound: where each forwarder leads.
        for (const std::string& forwarder : forwarders) walk_.forwards.push_back(Follow(forwarder));
        // At a call: each delay-loaded DLL of the library and of those above,
        // and all they need.
        const size_t before = walk_.tree.dlls.size();
        for (const std::string& name : library_.delayImports)
            Add(name, kLibrary, Dependency::Need::DelayLoad, Dependency::Group::DelayLoad);
        for (size_t i = 0; i < before; ++i)
            if (const pe::Image* image = ImageOf(static_cast<int>(i)))
                for (const std::string& name : image->delayImports)
                    Add(name, static_cast<int>(i), Dependency::Need::DelayLoad, Dependency::Group::DelayLoad);
        Expand();
        return std::move(walk_);
    }

private:
    struct Node {
        int depth = 1;
        bool read = false;             // its file was read (or it is not to be)
        std::optional<pe::Image> image;  // its tables, when read and usable
    };

    // A DLL of the system's folders: named, never walked. Its tables are read
    // only for a forward's exports.
    bool SystemsOwn(int index) const {
        if (index == kLibrary) return false;
        const DllLocation& location = walk_.tree.dlls[static_cast<size_t>(index)].location;
        return location.kind == DllLocation::Kind::File && location.system;
    }

    // Why the DLL's imports are not known; a system DLL's are not to be.
    void Unread(int index, std::string why) {
        if (!SystemsOwn(index)) Dlls()[static_cast<size_t>(index)].unread = std::move(why);
    }

    std::vector<Dependency>& Dlls() { return walk_.tree.dlls; }

    void Stop(const std::string& why) {
        if (!walk_.tree.stopped) walk_.tree.stopped = why;
    }

    // The DLL of that name already in the tree (or the library itself).
    std::optional<int> Known(const std::string& lookup) const {
        if (SameName(lookup, LookupName(libraryName_))) return kLibrary;
        for (size_t i = 0; i < walk_.tree.dlls.size(); ++i)
            if (SameName(lookup, LookupName(walk_.tree.dlls[i].name))) return static_cast<int>(i);
        return std::nullopt;
    }

    // The DLL `name` that `neededBy` needs: the one in the tree, or a new
    // one looked for; none past a bound.
    std::optional<int> Add(const std::string& name, int neededBy, Dependency::Need need, Dependency::Group group) {
        const std::string lookup = LookupName(name);
        if (std::optional<int> known = Known(lookup)) return known;
        const int depth = neededBy == kLibrary ? 1 : nodes_[static_cast<size_t>(neededBy)].depth + 1;
        if (depth > kMaxDepth) {
            Stop("DLLs more than " + std::to_string(kMaxDepth) + " levels down were not looked for");
            return std::nullopt;
        }
        if (Dlls().size() >= kMaxDlls) {
            Stop("DLLs after the first " + std::to_string(kMaxDlls) + " were not looked for");
            return std::nullopt;
        }
        Dependency dll;
        dll.name = need == Dependency::Need::Forward ? lookup : name;
        dll.neededBy = neededBy;
        dll.need = need;
        dll.group = group;
        const SearchOrder order =
            group == Dependency::Group::Load ? SearchOrder::Load : SearchOrder::Program;
        dll.location = finder_.Find(lookup, order);
        Dlls().push_back(std::move(dll));
        Node node;
        node.depth = depth;
        nodes_.push_back(std::move(node));
        const int index = static_cast<int>(Dlls().size() - 1);
        // The system's own DLLs are not read for their imports.
        if (Dlls().back().location.kind == DllLocation::Kind::File && !Dlls().back().location.system)
            ReadNode(index);
        if (nodes_.back().image) pending_.push_back(index);
        return index;
    }

    // Reads the DLL's file once, within the bound on files read.
    void ReadNode(int index) {
        Node& node = nodes_[static_cast<size_t>(index)];
        if (node.read) return;
        node.read = true;
        if (filesRead_ >= kMaxDllsRead) {
            Stop("DLLs after the first " + std::to_string(kMaxDllsRead) + " read were not read");
            Unread(index, "not read: the walk had read " + std::to_string(kMaxDllsRead) + " DLLs");
            return;
        }
        ++filesRead_;
        const DllFile file = finder_.Read(Dlls()[static_cast<size_t>(index)].location.path);
        if (file.problem) {
            Unread(index, *file.problem);
            return;
        }
        pe::ReadResult read = pe::ReadImage(pe::Bytes{file.bytes.data(), file.bytes.size()});
        if (std::optional<std::string> problem = ImageProblem(read)) {
            Unread(index, *problem);
            return;
        }
        node.image = std::move(read.image);
    }

    // The DLL's tables, when read: for its exports.
    const pe::Image* TablesOf(int index) const {
        if (index == kLibrary) return &library_;
        const Node& node = nodes_[static_cast<size_t>(index)];
        return node.image ? &*node.image : nullptr;
    }

    // The DLL's tables for what it needs in turn: none for a system DLL.
    const pe::Image* ImageOf(int index) const { return SystemsOwn(index) ? nullptr : TablesOf(index); }

    // The DLLs each pending DLL needs, level after level; below a
    // delay-loaded DLL its delay-loaded ones too.
    void Expand() {
        while (!pending_.empty()) {
            const int index = pending_.front();
            pending_.pop_front();
            const Dependency::Group group = Dlls()[static_cast<size_t>(index)].group;
            // Copied: Add may read files, and nodes_ grows.
            const pe::Image image = *ImageOf(index);
            for (const std::string& name : image.imports) Add(name, index, Dependency::Need::Import, group);
            if (group == Dependency::Group::DelayLoad)
                for (const std::string& name : image.delayImports)
                    Add(name, index, Dependency::Need::DelayLoad, group);
        }
    }

    ForwardCheck Follow(const std::string& forwarder) {
        ForwardCheck check;
        check.hops.push_back(forwarder);
        int from = kLibrary;
        for (;;) {
            const std::optional<ForwardTarget> target = ParseForwarder(check.hops.back());
            if (!target) {
                check.outcome = ForwardCheck::Outcome::Malformed;
                return check;
            }
            const std::optional<int> added =
                Add(target->dll, from, Dependency::Need::Forward, Dependency::Group::Forward);
            Expand();
            if (!added) return check;  // Unchecked: past a bound
            check.dll = *added;
            if (*added == kLibrary) {
                // Forwarded back into the library: its own exports decide.
            } else {
                const Dependency& dll = Dlls()[static_cast<size_t>(*added)];
                if (Missing(dll.location)) {
                    check.outcome = ForwardCheck::Outcome::DllNotFound;
                    return check;
                }
                if (dll.location.kind == DllLocation::Kind::ApiSet) return check;
                // A system DLL is read for its exports only.
                ReadNode(*added);
            }
            const pe::Image* image = TablesOf(*added);
            if (!image) return check;
            const pe::Export* found = nullptr;
            for (const pe::Export& entry : image->exports) {
                const bool match = target->ordinal ? entry.ordinal == *target->ordinal
                                                   : !entry.name.empty() && entry.name == target->function;
                if (match) {
                    found = &entry;
                    break;
                }
            }
            if (!found) {
                check.outcome = ForwardCheck::Outcome::Lacks;
                return check;
            }
            // The system resolves its own DLLs' forwarders.
            if (found->forwarder.empty() || SystemsOwn(*added)) {
                check.outcome = ForwardCheck::Outcome::Exports;
                return check;
            }
            if (check.hops.size() > kMaxForwardHops) {
                Stop("a forwarder forwarded on more than " + std::to_string(kMaxForwardHops) +
                     " times was not followed further");
                return check;
            }
            check.hops.push_back(found->forwarder);
            from = *added;
        }
    }

    const std::string libraryName_;
    const pe::Image& library_;
    DllFinder& finder_;
    DependencyWalk walk_;
    std::vector<Node> nodes_;  // beside walk_.tree.dlls, index for index
    std::deque<int> pending_;  // read, their imports not yet added
    size_t filesRead_ = 0;
};

}  // namespace

std::optional<ForwardTarget> ParseForwarder(const std::string& forwarder) {
    const size_t dot = forwarder.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == forwarder.size()) return std::nullopt;
    ForwardTarget target;
    target.dll = LookupName(forwarder.substr(0, dot));
    const std::string function = forwarder.substr(dot + 1);
    if (function[0] == '#') {
        uint64_t ordinal = 0;
        if (function.size() == 1 || function.size() > 6) return std::nullopt;
        for (size_t i = 1; i < function.size(); ++i) {
            if (function[i] < '0' || function[i] > '9') return std::nullopt;
            ordinal = ordinal * 10 + static_cast<uint64_t>(function[i] - '0');
        }
        if (ordinal > 0xFFFF) return std::nullopt;
        target.ordinal = static_cast<uint32_t>(ordinal);
    } else {
        target.function = function;
    }
    return target;
}

DependencyWalk WalkDependencies(const std::string& libraryName, const pe::Image& library,
                                const std::vector<std::string>& forwarders, DllFinder& finder) {
    return Walker(libraryName, library, finder).Walk(forwarders);
}

}  // namespace check
