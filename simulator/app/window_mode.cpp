// A real window with GLFW and Dear ImGui's OpenGL3 renderer.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <deque>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "image.h"
#include "pictures.h"
#include "tessary_sim/car_driver.h"
#include "tessary_sim/events.h"
#include "tessary_sim/host.h"
#include "window_mode.h"

namespace Tessary::Host {

namespace {

// Console lines shown in the console window; canvas calls are left out.
class ConsoleLog : public EventSink {
public:
    void line(std::string_view text) override {
        if (text.rfind("canvas ", 0) == 0 || text.rfind("frame ", 0) == 0) {
            return;
        }
        lines.emplace_back(text);
        if (lines.size() > 500) {
            lines.pop_front();
        }
        scrollToEnd = true;
    }
    std::deque<std::string> lines;
    bool scrollToEnd = false;
};

Render::Image readBack(int width, int height) {
    Render::Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height / 2; ++y) {
        std::swap_ranges(image.pixels.begin() + static_cast<long>(y * row),
                         image.pixels.begin() + static_cast<long>((y + 1) * row),
                         image.pixels.begin() + static_cast<long>((height - 1 - y) * row));
    }
    for (std::size_t p = 3; p < image.pixels.size(); p += 4) {
        image.pixels[p] = 255;
    }
    return image;
}

} // namespace

int runWindow(Host& host, const WindowOptions& options) {
    if (glfwInit() != GLFW_TRUE) {
        std::cerr << "tessary-sim: cannot open a window (no display?)\n";
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* window =
        glfwCreateWindow(options.width, options.height, "Tessary host", nullptr, nullptr);
    if (window == nullptr) {
        std::cerr << "tessary-sim: cannot open a window with OpenGL 3.3\n";
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    GuiHost& gui = host.gui();
    ImGui::SetCurrentContext(gui.context());
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330");
    gui.setDisplayFromCanvas(false);

    ConsoleLog log;
    host.setSink(&log);
    std::deque<std::string> queued;
    char input[512] = "";
    gui.setBeforeNewFrame([&] {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
    });
    gui.setExtraWindows([&] {
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos(ImVec2(display.x * 0.55f, display.y * 0.62f),
                                ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(display.x * 0.43f, display.y * 0.35f),
                                 ImGuiCond_FirstUseEver);
        if (ImGui::Begin("Console")) {
            const float footer = ImGui::GetFrameHeightWithSpacing();
            ImGui::BeginChild("##log", ImVec2(0, -footer));
            for (const std::string& line : log.lines) {
                ImGui::TextUnformatted(line.c_str());
            }
            if (log.scrollToEnd) {
                ImGui::SetScrollHereY(1.0f);
                log.scrollToEnd = false;
            }
            ImGui::EndChild();
            ImGui::SetNextItemWidth(-1.0f);
            if (ImGui::InputText("##input", input, sizeof input,
                                 ImGuiInputTextFlags_EnterReturnsTrue)) {
                queued.emplace_back(input);
                input[0] = '\0';
                ImGui::SetKeyboardFocusHere(-1);
            }
        }
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(10, display.y - 30), ImGuiCond_Always);
        ImGui::SetNextWindowBgAlpha(0.4f);
        ImGui::Begin("##keys", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted("Space: jump, Space again: flip   F1: settings   Esc: quit");
        ImGui::End();
    });

    // Each host frame is shown in the window; a screenshot reads it back.
    const auto drawFrame = [&] {
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(gui.drawData());
        return std::make_pair(width, height);
    };
    Render::Pictures pictures(host, [&](std::string&) {
        const auto [width, height] = drawFrame();
        return readBack(width, height);
    });
    pictures.addCommands();
    host.setAfterFrame([&](int frame) {
        drawFrame();
        pictures.afterFrame(frame);
        glfwSwapBuffers(window);
        glfwPollEvents();
    });

    const auto fitCanvas = [&] {
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        host.scenario().setCanvasSize(Vector2{width, height});
    };
    fitCanvas();
    host.run("game on");
    if (host.game().carCount() == 0) {
        host.run("cars 1");
    }
    if (!options.script.empty()) {
        std::ifstream file(options.script);
        const std::string error =
            file ? host.runScript(file, options.script) : "cannot read " + options.script;
        if (!error.empty()) {
            std::cerr << "tessary-sim: " << error << "\n";
        }
    }

    bool spaceWas = false;
    bool f1Was = false;
    CarDriver driver;
    double last = glfwGetTime();
    while (!glfwWindowShouldClose(window) && !host.quitRequested()) {
        glfwPollEvents();
        const double now = glfwGetTime();
        const auto dt = static_cast<float>(now - last);
        last = now;
        fitCanvas();

        const bool typing = ImGui::GetIO().WantCaptureKeyboard;
        const bool space = glfwGetKey(window, GLFW_KEY_SPACE) == GLFW_PRESS;
        const bool f1 = glfwGetKey(window, GLFW_KEY_F1) == GLFW_PRESS;
        if (glfwGetKey(window, GLFW_KEY_ESCAPE) == GLFW_PRESS && !typing) {
            break;
        }
        if (f1 && !f1Was) {
            gui.setSettingsOpen(!gui.settingsOpen());
        }
        Game& game = host.game();
        if (Car* car = game.car(0)) {
            driver.update(*car, game.time(), space && !spaceWas && !typing);
        }
        spaceWas = space;
        f1Was = f1;

        host.renderFrames(1, dt);
        while (!queued.empty()) {
            const std::string line = queued.front();
            queued.pop_front();
            log.line("] " + line);
            const std::string error = host.run(line);
            if (!error.empty()) {
                log.line("error: " + error);
            }
        }
    }

    host.setAfterFrame(nullptr);
    host.setSink(nullptr);
    gui.setBeforeNewFrame(nullptr);
    gui.setExtraWindows(nullptr);
    gui.setDisplayFromCanvas(true);
    ImGui::SetCurrentContext(gui.context());
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    glfwDestroyWindow(window);
    // GLFW stays initialised until the process ends: terminating it unloads
    // the OpenGL driver, which leaves some of its memory behind with no owner.
    return 0;
}

} // namespace Tessary::Host
