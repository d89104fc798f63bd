// The kept frame: an RGBA render buffer. A partial frame clears its rectangles to the
// background, then ImGui's back end draws in each the triangles that touch it, every
// command's scissor cut to the rectangle, so that not a pixel outside them changes.
#include "gui/kept_frame.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <vector>

namespace orvek::gui {

namespace {

// The framebuffer functions of OpenGL 3.0, which the system's GL library need not export.
struct FramebufferFunctions {
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blit_framebuffer = nullptr;

    bool complete() const {
        return gen_framebuffers && delete_framebuffers && bind_framebuffer && check_framebuffer_status &&
               framebuffer_renderbuffer && gen_renderbuffers && delete_renderbuffers && bind_renderbuffer &&
               renderbuffer_storage && blit_framebuffer;
    }
};

template <class F>
void load(F& f, const char* name) {
    f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

const FramebufferFunctions& gl() {
    static const FramebufferFunctions functions = [] {
        FramebufferFunctions f;
        load(f.gen_framebuffers, "glGenFramebuffers");
        load(f.delete_framebuffers, "glDeleteFramebuffers");
        load(f.bind_framebuffer, "glBindFramebuffer");
        load(f.check_framebuffer_status, "glCheckFramebufferStatus");
        load(f.framebuffer_renderbuffer, "glFramebufferRenderbuffer");
        load(f.gen_renderbuffers, "glGenRenderbuffers");
        load(f.delete_renderbuffers, "glDeleteRenderbuffers");
        load(f.bind_renderbuffer, "glBindRenderbuffer");
        load(f.renderbuffer_storage, "glRenderbufferStorage");
        load(f.blit_framebuffer, "glBlitFramebuffer");
        return f;
    }();
    return functions;
}

// ORVEK_DRAW=full draws every frame whole and swaps, as without a kept frame;
// ORVEK_DRAW=swap draws the changed parts but swaps the whole (for comparisons).
bool draw_mode_is(const char* name) {
    const char* mode = std::getenv("ORVEK_DRAW");
    return mode && std::strcmp(mode, name) == 0;
}
bool always_full() {
    static const bool full = draw_mode_is("full");
    return full;
}
bool always_swap() {
    static const bool swap = draw_mode_is("full") || draw_mode_is("swap");
    return swap;
}

}  // namespace

bool KeptFrame::ensure(int width, int height) {
    if (framebuffer_ && width == width_ && height == height_) return true;
    const FramebufferFunctions& f = gl();
    if (!f.complete()) return false;
    release();
    f.gen_framebuffers(1, &framebuffer_);
    f.gen_renderbuffers(1, &color_);
    f.bind_renderbuffer(GL_RENDERBUFFER, color_);
    f.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    f.bind_renderbuffer(GL_RENDERBUFFER, 0);
    f.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
    f.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    const bool complete = f.check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    f.bind_framebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        release();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void KeptFrame::release() {
    const FramebufferFunctions& f = gl();
    if (framebuffer_) f.delete_framebuffers(1, &framebuffer_);
    if (color_) f.delete_renderbuffers(1, &color_);
    framebuffer_ = color_ = 0;
    width_ = height_ = 0;
}

KeptFrame::Result KeptFrame::draw(SDL_Window* window, ImDrawData* data, const Damage& damage, int width,
                                  int height) {
    if (failed_ || width <= 0 || height <= 0) return Result::UNAVAILABLE;
    const bool fresh = !framebuffer_ || width != width_ || height != height_ || window != window_;
    if (!ensure(width, height)) {
        failed_ = true;
        return Result::UNAVAILABLE;
    }
    if (fresh) {  // a new size or a new X window (one destroyed from outside is replaced)
        window_ = window;
        pixels_ = always_swap() ? X11Pixels{} : x11_pixels(window);
    }
    bool full = damage.full || fresh || !data || always_full();
    if (!full && damage.rects.empty()) return Result::UNCHANGED;
    // The rectangles in OpenGL's window coordinates: the back end draws from the bottom
    // left of the framebuffer it computes, so rows count from its top.
    std::vector<PixelRect> rects;
    ImDrawData* partial = nullptr;
    if (!full) {
        // Cut to the window's own pixels as well: while a window is resized, the size
        // ImGui lays out for can differ from the drawable's, and a copy outside the
        // drawable is an X error.
        const PixelRect drawn = framebuffer_of(*data);
        for (const PixelRect& r : damage.rects) {
            PixelRect gl{std::max(r.x0, 0), std::max(drawn.y1 - r.y1, 0), std::min(r.x1, width),
                         std::min(drawn.y1 - r.y0, height)};
            if (!gl.empty()) rects.push_back(gl);
        }
        if (rects.empty()) return Result::UNCHANGED;
        partial = damaged_.build(*data, rects);
        full = !partial;
    }
    const FramebufferFunctions& f = gl();
    f.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    if (full) {
        rects.assign(1, PixelRect{0, 0, width, height});
        glClear(GL_COLOR_BUFFER_BIT);
        if (data) ImGui_ImplOpenGL3_RenderDrawData(data);
    } else {
        glEnable(GL_SCISSOR_TEST);
        for (const PixelRect& r : rects) {
            glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
        ImGui_ImplOpenGL3_RenderDrawData(partial);
    }
    glDisable(GL_SCISSOR_TEST);  // the copy is cut by the scissor too
    if (!pixels_.window) {
        // The back buffer is undefined after each swap: it gets the whole frame (a blit
        // that software GL does with a shader over every pixel, as the formats differ).
        f.bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        f.bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
        f.blit_framebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        f.bind_framebuffer(GL_FRAMEBUFFER, 0);
        return Result::SWAP;
    }
    // The rectangles (a whole frame is one) go to the window read back and put with
    // Xlib: software GL offers no copy of a part of the back buffer that works (Mesa 22's
    // glXCopySubBufferMESA fails with BadValue on Xvfb), a swap sends all of it, and
    // even for a whole frame the read-back costs less than its blit and swap.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    for (const PixelRect& r : rects) {
        const int w = r.x1 - r.x0, h = r.y1 - r.y0;
        const std::size_t row = static_cast<std::size_t>(w);
        read_.resize(row * static_cast<std::size_t>(h));
        rows_.resize(read_.size());
        glReadPixels(r.x0, r.y0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, read_.data());
        for (int y = 0; y < h; ++y) {  // OpenGL's rows run from the bottom, X's from the top
            std::copy_n(read_.data() + static_cast<std::size_t>(h - 1 - y) * row, row,
                        rows_.data() + static_cast<std::size_t>(y) * row);
        }
        put_x11_pixels(pixels_, r.x0, height - r.y1, w, h, rows_.data());
    }
    f.bind_framebuffer(GL_FRAMEBUFFER, 0);
    return Result::PRESENTED;
}

}  // namespace orvek::gui
