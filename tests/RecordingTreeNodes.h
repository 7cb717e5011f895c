#pragma once
// Test helpers of the structure presentation: a node collection that records what the builder
// adds, and an AVI file loaded from fixture bytes.

#include "model/AVIReader.h"
#include "presentation/TreeNodes.h"
#include "tests/TempFile.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct TRecordedNode {
    std::string Text;
    TChunkNodeData* Data = nullptr;
    std::vector<std::unique_ptr<TRecordedNode>> Children;
};

class TRecordingTreeNodes : public TTreeNodes {
public:
    TRecordingTreeNodes() = default;
    TRecordingTreeNodes(const TRecordingTreeNodes&) = delete;
    TRecordingTreeNodes& operator=(const TRecordingTreeNodes&) = delete;
    // Records FreeChunkNodeData left behind are released so that a failing test does not also leak.
    ~TRecordingTreeNodes() override { ReleaseAll(FTop); }

    // The invisible level above the top-level nodes; a test may add a root node to it as the
    // window does.
    [[nodiscard]] TTreeNode Top() { return Handle(&FTop); }
    [[nodiscard]] static TRecordedNode& Node(TTreeNode n) { return *reinterpret_cast<TRecordedNode*>(n); }

    // AddChild throws once this many nodes have been added (negative: never).
    int FailAfterAdds = -1;
    // Child() throws for this index (negative: never).
    int FailChildIndex = -1;
    int Adds = 0;

    TTreeNode AddChild(TTreeNode parent, std::string_view text, TChunkNodeData* data) override {
        if (FailAfterAdds >= 0 && Adds >= FailAfterAdds) throw std::runtime_error("node collection full");
        ++Adds;
        TRecordedNode& p = parent != nullptr ? Node(parent) : FTop;
        auto node = std::make_unique<TRecordedNode>();
        node->Text = std::string(text);
        node->Data = data;
        p.Children.push_back(std::move(node));
        return Handle(p.Children.back().get());
    }
    [[nodiscard]] int ChildCount(TTreeNode node) const override { return static_cast<int>(Node(node).Children.size()); }
    [[nodiscard]] TTreeNode Child(TTreeNode node, int index) const override {
        if (index == FailChildIndex) throw std::runtime_error("child gone");
        return Handle(Node(node).Children.at(static_cast<size_t>(index)).get());
    }
    [[nodiscard]] TChunkNodeData* Data(TTreeNode node) const override { return Node(node).Data; }
    void SetData(TTreeNode node, TChunkNodeData* data) override { Node(node).Data = data; }

    // Texts of the children of node.
    [[nodiscard]] static std::vector<std::string> Texts(TTreeNode node) {
        std::vector<std::string> texts;
        for (const auto& c : Node(node).Children) texts.push_back(c->Text);
        return texts;
    }
    // Every node below node in pre-order, one line each, two blanks per level.
    [[nodiscard]] static std::string Outline(TTreeNode node, int level = 0) {
        std::string s;
        for (const auto& c : Node(node).Children) {
            s += std::string(static_cast<size_t>(level) * 2, ' ') + c->Text + "\n";
            s += Outline(Handle(c.get()), level + 1);
        }
        return s;
    }
    // Number of nodes below node that still carry a record.
    [[nodiscard]] static int RecordCount(TTreeNode node) {
        int n = 0;
        for (const auto& c : Node(node).Children) n += (c->Data != nullptr) + RecordCount(Handle(c.get()));
        return n;
    }

private:
    static TTreeNode Handle(const TRecordedNode* n) {
        return reinterpret_cast<TTreeNode>(const_cast<TRecordedNode*>(n));
    }
    static void ReleaseAll(TRecordedNode& n) {
        for (auto& c : n.Children) {
            delete c->Data;
            c->Data = nullptr;
            ReleaseAll(*c);
        }
    }
    TRecordedNode FTop;
};

// Fixture bytes written to a temporary file and loaded; the file lives as long as the reader.
class TLoadedAvi {
public:
    explicit TLoadedAvi(const std::string& bytes) : FFile(bytes) {
        if (Reader.LoadFile(FFile.Path()) != 0) throw std::runtime_error("fixture did not load");
    }
    [[nodiscard]] const TAVICommonChunk& Root() const { return *Reader.RootChunk; }
    [[nodiscard]] const std::string& Path() const { return FFile.Path(); }
    // The chunk reached by following child indexes from the root.
    [[nodiscard]] const TAVICommonChunk& At(std::initializer_list<size_t> path) const {
        const TAVICommonChunk* c = Reader.RootChunk.get();
        for (size_t i : path) c = c->SubChunks.at(i).get();
        return *c;
    }

    TAVIReader Reader;

private:
    TTempFile FFile;
};

// Lines and depths as a line procedure receives them.
struct TRecordedLines {
    std::vector<std::string> Texts;
    std::vector<int> Depths;
    [[nodiscard]] TStructureLineProc Proc() {
        return [this](std::string_view text, int depth) {
            Texts.emplace_back(text);
            Depths.push_back(depth);
        };
    }
};
