// Headless OpenGL rendering on EGL's surfaceless platform.
#include "offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Has to come before the GL headers: glext.h declares the framebuffer and renderbuffer functions
// called below only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <algorithm>
#include <vector>

#include <GL/gl.h>
#include <GL/glext.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include "driver_libraries.h"

namespace Tessary::Render {

// Everything the renderer owns. The initial values mean "not made yet", and the destructor goes by
// them to see how far start() came.
struct OffscreenRenderer::State {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint framebuffer = 0;
    GLuint colour = 0;
    // The size the renderbuffer has storage for. It starts at 0 x 0 and a frame is at least 1 x 1,
    // so the first draw() allocates.
    int width = 0;
    int height = 0;
    bool imguiReady = false;
    std::vector<GLuint> textures;
    // What was loaded before the driver started: what it loaded since is
    // kept when it is shut down.
    DriverLibraries driver;
};

// A renderer whose start() fails is destroyed on return, so the destructor must cope with one that
// is only partly started.
Result<std::unique_ptr<OffscreenRenderer>> OffscreenRenderer::create() {
    std::unique_ptr<OffscreenRenderer> renderer(new OffscreenRenderer());
    if (Status started = renderer->start(); !started) {
        return Host::fail(started.error());
    }
    return renderer;
}

// Makes State, and with it the list of libraries already loaded, before start() first calls EGL.
OffscreenRenderer::OffscreenRenderer() : state_(std::make_unique<State>()) {}

Status OffscreenRenderer::start() {
    // An extension's function, so it is looked up at run time rather than linked.
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        return Host::fail("EGL has no platform displays");
    }
    state_->display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (state_->display == EGL_NO_DISPLAY ||
        eglInitialize(state_->display, nullptr, nullptr) != EGL_TRUE) {
        return Host::fail("cannot open EGL's surfaceless display");
    }
    // Drawing goes to a framebuffer object, so any surface type will do; with
    // none at all, a context without a configuration.
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // Asks for a pbuffer configuration first. The second pass has an empty surface mask, which
    // every surface type satisfies.
    for (const EGLint surfaceType : {EGLint{EGL_PBUFFER_BIT}, EGLint{0}}) {
        const EGLint attributes[] = {EGL_SURFACE_TYPE, surfaceType, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT, EGL_NONE};
        if (eglChooseConfig(state_->display, attributes, &config, 1, &configs) == EGL_TRUE &&
            configs > 0) {
            break;
        }
        // Cleared after a failed pass, so that null after the loop means neither pass found a
        // configuration.
        config = nullptr;
    }
    if (config == nullptr) {
        config = EGL_NO_CONFIG_KHR;
    }
    // eglCreateContext() makes a context for the API bound to this thread, which is OpenGL ES
    // unless another is bound, so this comes first.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        3,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    // The context is made current with no surface to draw to or read from, which leaves it without
    // a usable default framebuffer. That is why draw() sets up its own.
    state_->context = eglCreateContext(state_->display, config, EGL_NO_CONTEXT, contextAttributes);
    if (state_->context == EGL_NO_CONTEXT ||
        eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, state_->context) !=
            EGL_TRUE) {
        return Host::fail("cannot make an OpenGL 3.3 context");
    }
    // Needs the context made current above. The shader version, 330, is the one that goes with
    // OpenGL 3.3.
    if (!ImGui_ImplOpenGL3_Init("#version 330")) {
        return Host::fail("Dear ImGui's OpenGL3 renderer did not start");
    }
    state_->imguiReady = true;
    ImGui_ImplOpenGL3_NewFrame(); // uploads the font atlas: frames from now on name it
    return {};
}

// Takes things down in reverse: what lives in the context, then the context, then the display. The
// context is made current first because GL deletes objects from whichever context is current, and
// that may be another renderer's by now.
OffscreenRenderer::~OffscreenRenderer() {
    if (state_->context != EGL_NO_CONTEXT) {
        eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, state_->context);
        if (state_->imguiReady) {
            ImGui_ImplOpenGL3_Shutdown();
        }
        if (!state_->textures.empty()) {
            glDeleteTextures(static_cast<GLsizei>(state_->textures.size()),
                             state_->textures.data());
        }
        // draw() makes the framebuffer and its renderbuffer together, so one test covers both.
        if (state_->framebuffer != 0) {
            glDeleteFramebuffers(1, &state_->framebuffer);
            glDeleteRenderbuffers(1, &state_->colour);
        }
        // Let go of first, since EGL puts off destroying a context for as long as it is current on
        // a thread.
        eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(state_->display, state_->context);
    }
    // Terminating the display ends the driver's worker threads (one a core):
    // none is left running when the process exits. Its libraries stay
    // mapped (start()), and a later renderer initialises the display anew.
    // What the driver loaded as it started and as it drew (a compiler at
    // the first frame) stays mapped, its thread-local blocks with it. The
    // run's plugins were unloaded before.
    state_->driver.keepNew();
    // Only after keepNew(): terminating the display can unload the libraries that it is there to
    // keep.
    if (state_->display != EGL_NO_DISPLAY) {
        eglTerminate(state_->display);
    }
    eglReleaseThread();
}

Result<Image> OffscreenRenderer::render(ImDrawData* data) {
    if (data == nullptr) {
        return Host::fail("no frame to render");
    }
    if (Status drawn = draw(data); !drawn) {
        return Host::fail(drawn.error());
    }
    // Reads from the framebuffer draw() left bound, and works out the size just as draw() does: a
    // display of 0 x 0 gives a 1 x 1 image.
    return readFramebuffer(std::max(1, static_cast<int>(data->DisplaySize.x)),
                           std::max(1, static_cast<int>(data->DisplaySize.y)));
}

Image readFramebuffer(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    // OpenGL's rows run bottom to top.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> swap(row);
    // Swaps rows from the outside in. With a height of 5, rows 0 and 4 swap, then 1 and 3, and the
    // middle row 2 stays where it is.
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* top = image.pixels.data() + static_cast<std::size_t>(y) * row;
        std::uint8_t* bottom = image.pixels.data() + static_cast<std::size_t>(height - 1 - y) * row;
        std::copy(top, top + row, swap.data());
        std::copy(bottom, bottom + row, top);
        std::copy(swap.data(), swap.data() + row, bottom);
    }
    // Blending can leave any alpha in the framebuffer. Each pixel's fourth byte is its alpha,
    // hence the start at 3 and the steps of 4.
    for (std::size_t p = 3; p < image.pixels.size(); p += 4) {
        image.pixels[p] = 255; // the screen is opaque
    }
    return image;
}

Status OffscreenRenderer::draw(ImDrawData* data) {
    if (data == nullptr) {
        return Host::fail("no frame to draw");
    }
    const int width = std::max(1, static_cast<int>(data->DisplaySize.x));
    const int height = std::max(1, static_cast<int>(data->DisplaySize.y));
    // Storage is allocated anew only when the frame's size changes; frames of one size reuse it.
    if (width != state_->width || height != state_->height) {
        if (state_->framebuffer == 0) {
            glGenFramebuffers(1, &state_->framebuffer);
            glGenRenderbuffers(1, &state_->colour);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, state_->colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, state_->framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  state_->colour);
        state_->width = width;
        state_->height = height;
    }
    // Bound for every frame, as the block above is skipped when the size is unchanged.
    // GL_FRAMEBUFFER binds it for drawing and reading alike, which readFramebuffer() relies on.
    glBindFramebuffer(GL_FRAMEBUFFER, state_->framebuffer);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_NewFrame();
    // A frame built before the renderer started names no font texture yet.
    const ImTextureID font = ImGui::GetIO().Fonts->TexID;
    // Fills the font's texture into the caller's own draw data, which stays changed after the
    // call.
    for (int list = 0; list < data->CmdListsCount; ++list) {
        for (ImDrawCmd& command : data->CmdLists[list]->CmdBuffer) {
            if (command.TextureId == ImTextureID{}) {
                command.TextureId = font;
            }
        }
    }
    ImGui_ImplOpenGL3_RenderDrawData(data);
    glFinish();
    // A canvas larger than the renderer can hold, or a driver that failed.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        // GL can hold several error flags and gives one a call. The rest are cleared here, so that
        // the next frame is not blamed for this one.
        while (glGetError() != GL_NO_ERROR) {
        }
        return Host::fail(fmt::format("cannot render a frame of {} x {}: OpenGL error 0x{:04X}",
                                      width, height, error));
    }
    return {};
}

// The handle is the texture's GL name cast to a pointer. GL gives out no texture named 0, so
// nullptr can only mean failure. The renderer keeps the texture, and the handle is good until the
// renderer is destroyed.
void* OffscreenRenderer::loadTexture(const std::filesystem::path& file) {
    const Result<Image> read = readPng(file);
    if (!read) {
        return nullptr;
    }
    const Image& image = *read;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Set because GL's default minifying filter reads mipmaps: with only level 0 uploaded, the
    // texture would count as incomplete and not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    // Noted for the destructor, which deletes it.
    state_->textures.push_back(texture);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(texture));
}

} // namespace Tessary::Render
