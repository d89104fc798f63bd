// The kept frame: an RGBA render buffer. A partial frame clears its rectangles to the
// background, then ImGui's back end draws in each the triangles that touch it, every
// command's scissor cut to the rectangle, so that not a pixel outside them changes.
#include "gui/kept_frame.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <GL/glx.h>
#include <GL/glxext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// GLX's copy of a part of the back buffer to the window (Mesa offers it with every
// driver, software GL included); null without GLX or without the extension.
PFNGLXCOPYSUBBUFFERMESAPROC copy_sub_buffer(Display* display) {
    static const PFNGLXCOPYSUBBUFFERMESAPROC copy = [display]() -> PFNGLXCOPYSUBBUFFERMESAPROC {
        const char* mode = std::getenv("ORVEK_DRAW");
        if (mode && std::strcmp(mode, "swap") == 0) return nullptr;
        const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
        if (!extensions || !std::strstr(extensions, "GLX_MESA_copy_sub_buffer")) return nullptr;
        return reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    }();
    return copy;
}

// ORVEK_DRAW=full draws every frame whole, as without a kept frame (for comparisons).
bool always_full() {
    static const bool full = [] {
        const char* mode = std::getenv("ORVEK_DRAW");
        return mode && std::strcmp(mode, "full") == 0;
    }();
    return full;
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

KeptFrame::Result KeptFrame::draw(ImDrawData* data, const Damage& damage, int width, int height) {
    if (failed_ || width <= 0 || height <= 0) return Result::UNAVAILABLE;
    const bool fresh = !framebuffer_ || width != width_ || height != height_;
    if (!ensure(width, height)) {
        failed_ = true;
        return Result::UNAVAILABLE;
    }
    bool full = damage.full || fresh || !data || always_full();
    if (!full && damage.rects.empty()) return Result::UNCHANGED;
    // The rectangles in OpenGL's window coordinates: the back end draws from the bottom
    // left of the framebuffer it computes, so rows count from its top.
    std::vector<PixelRect> rects;
    ImDrawData* partial = nullptr;
    if (!full) {
        const PixelRect drawn = framebuffer_of(*data);
        for (const PixelRect& r : damage.rects) rects.push_back({r.x0, drawn.y1 - r.y1, r.x1, drawn.y1 - r.y0});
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
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = display ? glXGetCurrentDrawable() : 0;
    PFNGLXCOPYSUBBUFFERMESAPROC copy = drawable ? copy_sub_buffer(display) : nullptr;
    f.bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    f.bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (!copy) {
        // The back buffer is undefined after each swap: it gets the whole frame.
        f.blit_framebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        f.bind_framebuffer(GL_FRAMEBUFFER, 0);
        return Result::SWAP;
    }
    // Only the rectangles go through the back buffer to the window; nothing is swapped,
    // so the back buffer's other pixels are never shown.
    for (const PixelRect& r : rects) {
        f.blit_framebuffer(r.x0, r.y0, r.x1, r.y1, r.x0, r.y0, r.x1, r.y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    f.bind_framebuffer(GL_FRAMEBUFFER, 0);
    for (const PixelRect& r : rects) copy(display, drawable, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    return Result::PRESENTED;
}

}  // namespace orvek::gui
