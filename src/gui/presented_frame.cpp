// The presented frame's record: the draw data flattened into one byte string, compared
// with one memcmp (a full window of text is some hundred kilobytes: well below a
// millisecond, against the tens of milliseconds software GL takes to draw it).
#include "gui/presented_frame.h"

#include <imgui.h>

#include <cstring>

namespace orvek::gui {

namespace {

template <class T>
void put(std::vector<unsigned char>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

void put_bytes(std::vector<unsigned char>& out, const void* data, std::size_t size) {
    if (size == 0) return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

bool PresentedFrame::differs(const ImDrawData* data, int width, int height) {
    next_.clear();
    bool has_callback = false;
    put(next_, width);
    put(next_, height);
    if (data) {
        put(next_, data->DisplayPos);
        put(next_, data->DisplaySize);
        put(next_, data->FramebufferScale);
        put(next_, data->CmdListsCount);
        for (int i = 0; i < data->CmdListsCount; ++i) {
            const ImDrawList* list = data->CmdLists[i];
            put(next_, list->VtxBuffer.Size);
            put(next_, list->IdxBuffer.Size);
            put(next_, list->CmdBuffer.Size);
            // ImDrawVert has no padding (two ImVec2 and a 32-bit colour), ImDrawIdx none.
            put_bytes(next_, list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
            put_bytes(next_, list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                put(next_, cmd.ClipRect);
                put(next_, cmd.TextureId);
                put(next_, cmd.VtxOffset);
                put(next_, cmd.IdxOffset);
                put(next_, cmd.ElemCount);
                put(next_, cmd.UserCallback);
                put(next_, cmd.UserCallbackData);
                if (cmd.UserCallback && cmd.UserCallback != ImDrawCallback_ResetRenderState) has_callback = true;
            }
        }
    }
    // A callback draws something of its own that the draw data does not show.
    if (kept_ && !has_callback && next_.size() == last_.size() && std::memcmp(next_.data(), last_.data(), next_.size()) == 0) {
        return false;
    }
    last_.swap(next_);
    // A framebuffer of another size (not in the draw data) is drawn whole by its keeper.
    damage_ = tracker_.update(data);
    kept_ = true;
    ++count_;
    return true;
}

}  // namespace orvek::gui
