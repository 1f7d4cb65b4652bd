// The real programs run on a GPU: glslang turns the embedded HLSL into SPIR-V, a software
// Vulkan device (Mesa's lavapipe) draws scenes with them, and the frames are compared with the
// Linux rasteriser's. This reaches what the maths tests cannot: the vertex programs, what they
// hand the pixel programs, instance indexing, clip distances, the sampler and dual-source
// blending. Vulkan's clip space points y down: the viewport is flipped to Direct3D's.

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "davi/scene/scene.h"
#include "tests/portable/shaders/test_scenes.h"
#include "tests/portable/shaders/shader_tool.h"

// The software driver keeps worker threads and their memory for the life of the process, in
// frames that name no module to suppress: this program alone does without the leak check.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace {

namespace lr = davi_linux::render;
using namespace shader_scenes;
using davi::color::Hsla;
using davi::geometry::Bounds;
using davi::geometry::Corners;
using davi::geometry::ScaledPixels;
using davi::scene::ContentMask;
using davi::scene::Fill;
using davi::scene::Scene;

// Both renderers draw at this size, so the GPU readback and the rasteriser's frame compare byte
// for byte: 96 * 64 * 4 = 24576 bytes.
constexpr std::int32_t kWidth = 96, kHeight = 64;

// glslang's bindings for the registers: b0 -> 10, tN -> 20 + N, s0 -> 30, the records -> 41.
// u0 -> 50.
constexpr std::uint32_t kParamsBinding = 10, kSpriteBinding = 20, kLumaBinding = 22,
                        kChromaBinding = 23, kSamplerBinding = 30, kRecordsBinding = 41,
                        kOutputBinding = 50;

// Compiles one entry point of the embedded HLSL with glslang and reads the SPIR-V back from a
// file. A failed compile is reported with the tool's output but does not stop the caller, because
// this function returns a value and so cannot use a fatal assertion.
std::vector<std::uint32_t> spirv(const char* entry, const char* stage) {
  const shader_test::ShaderFile file;
  // The entry name is part of the output path, so the vertex and fragment programs of one pipeline
  // get different file names.
  const std::string out = file.path().string() + "." + entry + ".spv";
  // The shift options produce the binding constants above: each register number is added to its
  // kind's base, so t2 becomes 20 + 2 = 22 and the records become 40 + 1 = 41. Change the bases
  // and the constants together, or the descriptors land on bindings the programs do not read.
  const shader_test::ToolRun run = shader_test::glslang(
      file, {entry, stage}, "-V --sub 10 --stb 20 --ssb 30 --sbb 40 --sib 50 -o '" + out + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  std::ifstream in(out, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The bytes are already in memory, so the temporary file can go before they are used.
  std::filesystem::remove(out);
  // SPIR-V is a stream of 32-bit words. Copying into a word vector gives the alignment that
  // Vulkan's pCode pointer needs, which a char buffer does not promise.
  std::vector<std::uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

// Pixels for one sampled image, rows packed without padding, since upload() leaves the copy's row
// length at zero. The byte count must be width * height * texel size: 16 x 12 of R8 is 192 bytes,
// 8 x 6 of R8G8 is 96.
struct Texture {
  VkFormat format = VK_FORMAT_UNDEFINED;
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};

// Selects the blend factors that prepare() puts in the pipeline. The value has to suit what the
// fragment program outputs: straight alpha for Default, a second colour output for Subpixel,
// premultiplied colour for the two path modes.
enum class Blend { Default, Subpixel, PathRasterization, PathSprite };

// One instanced draw of one pipeline.
struct Draw {
  // HLSL entry names. prepare() uses each twice, to compile the program and to name the entry
  // point inside the module, so the spelling must match the shader source.
  const char* vertex;
  const char* fragment;
  Blend blend = Blend::Default;
  // The raw bytes of an array of the shader's record structure, bound whole as the storage buffer.
  // The layout must agree with the HLSL structure byte for byte, as nothing converts it on the
  // way.
  std::vector<std::uint8_t> records;
  // Number of records to draw. With a strip it is the instance count, four vertices each; with a
  // triangle list it is the vertex count of a single instance, since path records are one per
  // vertex.
  std::uint32_t instances = 0;
  std::map<std::uint32_t, Texture> textures;  // by binding
  // Glass: the frame so far is copied and blurred by the compute program first, and the blur
  // is the draw's texture.
  bool over_backdrop = false;
  // Paths: drawn into the 4x multisampled path texture (cleared, then resolved), or reading
  // the resolved texture.
  bool into_path_texture = false;
  // Such a draw reads what the latest into_path_texture draw left behind, so it has to come after
  // that draw in the list and before the next one, which clears the texture again.
  bool over_path_texture = false;
  VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
};

// A Vulkan structure of `type`, every other member zero.
template <typename T>
T make(VkStructureType type) {
  // Value initialisation zeroes pNext, flags and the counts, which Vulkan reads as absent or
  // default. A plain declaration would leave them indeterminate.
  T value{};
  value.sType = type;
  return value;
}

// A fatal gtest assertion returns from the enclosing function, which must therefore be void. That
// is why the methods here hand results back through reference parameters, and why callers wrap
// them in ASSERT_NO_FATAL_FAILURE: without it they would go on with null handles.
#define VK_OK(call) ASSERT_EQ((call), VK_SUCCESS) << #call

// A lavapipe device and a 96 x 64 RGBA8 target; everything in host-visible memory.
class Gpu {
 public:
  // Teardown runs from the innermost object outwards. The device must be idle before anything it
  // may still use is destroyed, the cleanups need a live device, and the device must go before its
  // instance. The null checks cover an open() that gave up early.
  ~Gpu() {
    if (device_ != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device_);
      for (auto& cleanup : cleanups_) cleanup();
      vkDestroyDevice(device_, nullptr);
    }
    if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
  }

  // Empty when there is no software device to draw with.
  std::string open() {
    auto app = make<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    // Version 1.1 makes negative viewport heights part of the core API, and prepare() relies on
    // one to turn the picture the right way up.
    app.apiVersion = VK_API_VERSION_1_1;
    auto info = make<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    info.pApplicationInfo = &app;
    if (vkCreateInstance(&info, nullptr, &instance_) != VK_SUCCESS) return "no Vulkan instance";
    std::uint32_t count = 0;
    // The usual two calls: the first, with a null array, only asks for the count, the second fills
    // the vector sized from it. The queue families below are read the same way.
    vkEnumeratePhysicalDevices(instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance_, &count, devices.data());
    for (VkPhysicalDevice d : devices) {
      VkPhysicalDeviceProperties properties;
      vkGetPhysicalDeviceProperties(d, &properties);
      // Only a device of CPU type is taken, even where a hardware GPU is present, so that results
      // do not vary with the machine's graphics card. If there are several, the last one listed is
      // used.
      if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) physical_ = d;
    }
    if (physical_ == VK_NULL_HANDLE) return "no software Vulkan device (mesa-vulkan-drivers)";
    VkPhysicalDeviceFeatures supported;
    vkGetPhysicalDeviceFeatures(physical_, &supported);
    // Subpixel text blends with the fragment program's second output and the vertex programs write
    // clip distances. Both are optional Vulkan features, so a device without either one is turned
    // down here.
    if (!supported.dualSrcBlend || !supported.shaderClipDistance) return "no dual-source blend";
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count, families.data());
    // The first family with graphics support is taken. Its index is used again for the device
    // queue and for the command pools in submit(), and these have to agree.
    for (std::uint32_t i = 0; i < count; ++i) {
      if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
        family_ = i;
        break;
      }
    }
    const float priority = 1.0f;
    auto queue = make<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queue.queueFamilyIndex = family_;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    VkPhysicalDeviceFeatures features{};
    // Support alone is not enough: Vulkan lets a program use an optional feature only if it was
    // enabled when the device was created.
    features.dualSrcBlend = VK_TRUE;
    features.shaderClipDistance = VK_TRUE;
    auto device = make<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    device.queueCreateInfoCount = 1;
    device.pQueueCreateInfos = &queue;
    device.pEnabledFeatures = &features;
    if (vkCreateDevice(physical_, &device, nullptr, &device_) != VK_SUCCESS) return "no device";
    vkGetDeviceQueue(device_, family_, 0, &queue_);
    return {};
  }

  // Clears to opaque white (the renderer's opaque clear), draws, and reads the frame back.
  void render(const std::vector<Draw>& draws, std::vector<std::uint8_t>& pixels) {
    VkImage target = VK_NULL_HANDLE;
    VkImageView target_view = VK_NULL_HANDLE;
    // Besides being drawn to, the target is a copy source twice over: for the glass backdrop and
    // for the final readback.
    ASSERT_NO_FATAL_FAILURE(image(kTargetFormat, kWidth, kHeight,
                                  VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                  target, target_view));
    // The first pass clears; a pass after the backdrop's blur goes on with what is drawn.
    VkRenderPass clearing = VK_NULL_HANDLE, loading = VK_NULL_HANDLE;
    // The two passes differ only in load operation and initial layout, so Vulkan counts them as
    // compatible. One framebuffer and one set of pipelines, both made against `clearing`,
    // therefore serve in `loading` as well.
    ASSERT_NO_FATAL_FAILURE(render_pass(true, clearing));
    ASSERT_NO_FATAL_FAILURE(render_pass(false, loading));
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    auto framebuffer_info = make<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebuffer_info.renderPass = clearing;
    framebuffer_info.attachmentCount = 1;
    framebuffer_info.pAttachments = &target_view;
    framebuffer_info.width = kWidth;
    framebuffer_info.height = kHeight;
    framebuffer_info.layers = 1;
    VK_OK(vkCreateFramebuffer(device_, &framebuffer_info, nullptr, &framebuffer));
    later([this, framebuffer] { vkDestroyFramebuffer(device_, framebuffer, nullptr); });

    // The glass backdrop, and its blur a quarter the size (float texels: the format the blur
    // program's output is declared with here).
    const std::int32_t blur_width = std::max(kWidth >> 2, 1), blur_height = std::max(kHeight >> 2, 1);
    VkImage backdrop = VK_NULL_HANDLE, blur = VK_NULL_HANDLE;
    VkImageView backdrop_view = VK_NULL_HANDLE, blur_view = VK_NULL_HANDLE;
    ASSERT_NO_FATAL_FAILURE(image(kTargetFormat, kWidth, kHeight,
                                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                  backdrop, backdrop_view));
    // The compute program writes this as a storage image and the glass program then samples it,
    // hence both usages.
    ASSERT_NO_FATAL_FAILURE(image(VK_FORMAT_R32G32B32A32_SFLOAT, blur_width, blur_height,
                                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT, blur, blur_view));
    VkPipeline blur_pipeline = VK_NULL_HANDLE;
    VkPipelineLayout blur_layout = VK_NULL_HANDLE;
    VkDescriptorSet blur_set = VK_NULL_HANDLE;
    // The blur program is compiled only when a draw needs it, so the other scenes do without that
    // glslang run. The images above are created either way.
    const bool any_glass = std::any_of(draws.begin(), draws.end(), [](const Draw& d) { return d.over_backdrop; });
    if (any_glass) {
      ASSERT_NO_FATAL_FAILURE(prepare_blur(backdrop_view, blur_view, blur_pipeline, blur_layout, blur_set));
    }

    // The path texture: 4 samples, resolved into a single-sample texture the sprites read.
    VkImage path_image = VK_NULL_HANDLE, path_resolved = VK_NULL_HANDLE;
    VkImageView path_view = VK_NULL_HANDLE, path_resolved_view = VK_NULL_HANDLE;
    // The sample count must agree with the path render pass and with the pipelines drawn in it,
    // which prepare() also builds with four samples.
    ASSERT_NO_FATAL_FAILURE(image(kTargetFormat, kWidth, kHeight, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                  path_image, path_view, VK_SAMPLE_COUNT_4_BIT));
    ASSERT_NO_FATAL_FAILURE(image(kTargetFormat, kWidth, kHeight,
                                  VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                  path_resolved, path_resolved_view));
    VkRenderPass path_pass = VK_NULL_HANDLE;
    VkFramebuffer path_framebuffer = VK_NULL_HANDLE;
    ASSERT_NO_FATAL_FAILURE(path_render_pass(path_view, path_resolved_view, path_pass, path_framebuffer));

    // What recording needs for one draw. The Draw is pointed to rather than copied, so the vector
    // passed to render() must stay put until recording has ended.
    struct Bound {
      VkPipeline pipeline;
      VkPipelineLayout layout;
      VkDescriptorSet set;
      const Draw* draw;
    };
    std::vector<Bound> bound;
    for (const Draw& draw : draws) {
      Bound b{};
      b.draw = &draw;
      // The texture this draw takes from an earlier step of the same frame, or null if it reads
      // none. prepare() binds it at the sprite binding, so such a draw should not also list a
      // texture of its own there.
      const VkImageView reads = draw.over_backdrop      ? blur_view
                                : draw.over_path_texture ? path_resolved_view
                                                         : VK_NULL_HANDLE;
      // Preparation comes before recording starts, because prepare() uploads textures through
      // submissions of its own. A pipeline must be built against a pass compatible with the one it
      // runs in, so path geometry gets the multisampled pass.
      ASSERT_NO_FATAL_FAILURE(prepare(draw, draw.into_path_texture ? path_pass : clearing, reads,
                                      b.pipeline, b.layout, b.set));
      bound.push_back(b);
    }

    VkBuffer readback = VK_NULL_HANDLE;
    void* mapped = nullptr;
    // Four bytes per RGBA8 pixel. The buffer stays mapped, so the finished frame can be read
    // through `mapped` once submit() returns.
    ASSERT_NO_FATAL_FAILURE(buffer(kWidth * kHeight * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, readback, mapped));
    ASSERT_NO_FATAL_FAILURE(submit([&](VkCommandBuffer commands) {
      const VkClearValue white{{{1.0f, 1.0f, 1.0f, 1.0f}}};
      // Opens either pass on the main target. The white clear value matters only to `clearing`: a
      // pass that loads its attachment ignores it.
      const auto begin_pass = [&](VkRenderPass pass) {
        auto begin = make<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
        begin.renderPass = pass;
        begin.framebuffer = framebuffer;
        begin.renderArea = {{0, 0}, {kWidth, kHeight}};
        begin.clearValueCount = 1;
        begin.pClearValues = &white;
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
      };
      // The clearing pass is opened before the loop, so even an empty draw list gives a defined,
      // white frame.
      begin_pass(clearing);
      bool blurred = false;
      for (const Bound& b : bound) {
        // Copies and compute dispatches are not allowed inside a render pass, so the pass is
        // closed around the blur and resumed with `loading`, which keeps the pixels drawn so far.
        // The flag makes this happen once a frame: later glass draws share the first one's blur
        // and do not see earlier glass in it.
        if (b.draw->over_backdrop && !blurred) {
          vkCmdEndRenderPass(commands);
          record_blur(commands, target, backdrop, blur, blur_width, blur_height, blur_pipeline,
                      blur_layout, blur_set);
          blurred = true;
          begin_pass(loading);
        }
        // Render passes cannot nest, so the main pass ends here and path geometry goes into a pass
        // of its own. That pass clears the path texture each time it begins.
        if (b.draw->into_path_texture) {
          vkCmdEndRenderPass(commands);
          const VkClearValue clear{{{0.0f, 0.0f, 0.0f, 0.0f}}};
          auto begin = make<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
          begin.renderPass = path_pass;
          begin.framebuffer = path_framebuffer;
          begin.renderArea = {{0, 0}, {kWidth, kHeight}};
          begin.clearValueCount = 1;
          begin.pClearValues = &clear;
          vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        }
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, b.pipeline);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, b.layout, 0, 1, &b.set, 0, nullptr);
        if (b.draw->into_path_texture) {
          // There is one record per vertex, so `instances` goes in as the vertex count with a
          // single instance.
          vkCmdDraw(commands, b.draw->instances, 1, 0, 0);
          // Ending the pass resolves the four samples into the single-sample texture. The pass has
          // already moved that texture to its shader-read layout, so the barrier names the same
          // layout twice and only makes the sprite's reads wait for the resolve.
          vkCmdEndRenderPass(commands);
          barrier(commands, path_resolved, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
          begin_pass(loading);
          continue;
        }
        // A strip draws four vertices per record, the corners of a box, and repeats them for each
        // instance. A list reads its vertices straight through in one instance. With two quads the
        // call is 4 vertices by 2 instances.
        const bool list = b.draw->topology == VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        vkCmdDraw(commands, list ? b.draw->instances : 4, list ? 1 : b.draw->instances, 0, 0);
      }
      vkCmdEndRenderPass(commands);
      // The pass leaves the target in the copy-source layout, so nothing is transitioned here. The
      // barrier makes the copy wait until the colour writes have landed.
      barrier(commands, target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
              VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
              VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
      // The row length and image height left at zero mean tightly packed rows, the same
      // arrangement as the rasteriser's frame that the test compares against.
      VkBufferImageCopy region{};
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.imageExtent = {kWidth, kHeight, 1};
      vkCmdCopyImageToBuffer(commands, target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback, 1, &region);
    }));
    // submit() has waited for the queue to go idle, so the copy is complete. The bytes are copied
    // out because the mapped memory is freed with the other cleanups when this object is
    // destroyed.
    const auto* bytes = static_cast<const std::uint8_t*>(mapped);
    pixels.assign(bytes, bytes + kWidth * kHeight * 4);
  }

 private:
  // Shared by the target, the backdrop and both path images. vkCmdCopyImage needs size-compatible
  // formats and a resolve needs equal ones, so these images have to change format together.
  static constexpr VkFormat kTargetFormat = VK_FORMAT_R8G8B8A8_UNORM;

  // Makes the pass for the main target, clearing it or continuing on it. Vulkan transitions the
  // image from the initial to the final layout as part of the pass.
  void render_pass(bool clear, VkRenderPass& out) {
    VkAttachmentDescription attachment{};
    attachment.format = kTargetFormat;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // A clearing pass may start from UNDEFINED, which lets the driver drop the old contents. A
    // loading pass must name the layout the previous pass ended in, or the pixels it is meant to
    // keep could be lost.
    attachment.initialLayout = clear ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // Both variants end ready to be a copy source, so the backdrop copy, the readback and a
    // following loading pass can all rely on the same layout.
    attachment.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color;
    auto info = make<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = 1;
    info.pAttachments = &attachment;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VK_OK(vkCreateRenderPass(device_, &info, nullptr, &out));
    later([this, out] { vkDestroyRenderPass(device_, out, nullptr); });
  }

  // Four samples cleared to transparent black and resolved into `resolved` at the end.
  void path_render_pass(VkImageView samples_view, VkImageView resolved_view, VkRenderPass& out,
                        VkFramebuffer& framebuffer) {
    // Attachment 0 is the multisampled image and attachment 1 its resolve target. The references
    // below and the framebuffer's view array use the same order.
    VkAttachmentDescription attachments[2]{};
    attachments[0].format = attachments[1].format = kTargetFormat;
    attachments[0].samples = VK_SAMPLE_COUNT_4_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // Only the resolved picture is read later, so the individual samples need not be kept.
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
    // The resolve overwrites the whole render area, so whatever the texture held from an earlier
    // path draw need not be loaded.
    attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    for (auto& a : attachments) {
      a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
      a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    }
    VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference resolve{1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color;
    subpass.pResolveAttachments = &resolve;
    auto info = make<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = 2;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VK_OK(vkCreateRenderPass(device_, &info, nullptr, &out));
    later([this, out] { vkDestroyRenderPass(device_, out, nullptr); });
    const VkImageView views[] = {samples_view, resolved_view};
    auto framebuffer_info = make<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebuffer_info.renderPass = out;
    framebuffer_info.attachmentCount = 2;
    framebuffer_info.pAttachments = views;
    framebuffer_info.width = kWidth;
    framebuffer_info.height = kHeight;
    framebuffer_info.layers = 1;
    VK_OK(vkCreateFramebuffer(device_, &framebuffer_info, nullptr, &framebuffer));
    later([this, framebuffer] { vkDestroyFramebuffer(device_, framebuffer, nullptr); });
  }

  // Records one barrier over an image's only mip level and layer. Equal `from` and `to` layouts
  // move nothing and leave a pure memory dependency; UNDEFINED as `from` discards the contents,
  // which suits an image about to be written in full.
  static void barrier(VkCommandBuffer commands, VkImage image_handle, VkImageLayout from, VkImageLayout to,
                      VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                      VkPipelineStageFlags dst_stage) {
    auto b = make<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image_handle;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    b.oldLayout = from;
    b.newLayout = to;
    b.srcAccessMask = src_access;
    b.dstAccessMask = dst_access;
    vkCmdPipelineBarrier(commands, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
  }

  VkSampler linear_sampler() {
    // The renderer's sampler: linear, clamped.
    auto info = make<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    // Linear filtering matters wherever a texture is scaled or turned, such as the quarter-size
    // blur stretched over the glass or a rotated sprite. Clamping keeps samples at a border from
    // wrapping round to the opposite edge.
    info.magFilter = info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    VkSampler sampler = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateSampler(device_, &info, nullptr, &sampler), VK_SUCCESS);
    later([this, sampler] { vkDestroySampler(device_, sampler, nullptr); });
    return sampler;
  }

  // The blur program over the backdrop: BlurComputeParams (sigma 5), the source, the output.
  void prepare_blur(VkImageView source, VkImageView output, VkPipeline& pipeline,
                    VkPipelineLayout& layout, VkDescriptorSet& set) {
    // The order of this array counts: the loop below copies binding and type from entry i into
    // writes[i], and the pointers set after it are assigned by the same indices.
    const VkDescriptorSetLayoutBinding bindings[] = {
        {kParamsBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {kSpriteBinding, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {kSamplerBinding, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {kOutputBinding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
    };
    ASSERT_NO_FATAL_FAILURE(descriptor_set(bindings, std::size(bindings), layout, set));
    // One sigma followed by three zeros, filling a 16-byte constant block. The value is fixed here
    // and not taken from the scene, so a glass case has to use the same radius.
    const float params[4] = {5.0f, 0, 0, 0};
    VkBuffer params_buffer = VK_NULL_HANDLE;
    void* mapped = nullptr;
    ASSERT_NO_FATAL_FAILURE(buffer(sizeof params, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, params_buffer, mapped));
    std::memcpy(mapped, params, sizeof params);
    const VkDescriptorBufferInfo params_info{params_buffer, 0, sizeof params};
    // The layouts named in these descriptors must be the ones the images are in when the dispatch
    // runs. record_blur() brings the backdrop to shader-read and the blur image to GENERAL just
    // before it.
    const VkDescriptorImageInfo source_info{VK_NULL_HANDLE, source, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo sampler_info{linear_sampler(), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    const VkDescriptorImageInfo output_info{VK_NULL_HANDLE, output, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet writes[4];
    for (int i = 0; i < 4; ++i) {
      writes[i] = make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      writes[i].dstSet = set;
      writes[i].dstBinding = bindings[i].binding;
      writes[i].descriptorCount = 1;
      writes[i].descriptorType = bindings[i].descriptorType;
    }
    writes[0].pBufferInfo = &params_info;
    writes[1].pImageInfo = &source_info;
    writes[2].pImageInfo = &sampler_info;
    writes[3].pImageInfo = &output_info;
    vkUpdateDescriptorSets(device_, 4, writes, 0, nullptr);
    auto info = make<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    info.stage = make<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module("blur_compute", "comp");
    info.stage.pName = "blur_compute";
    info.layout = layout;
    VK_OK(vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline));
    later([this, pipeline] { vkDestroyPipeline(device_, pipeline, nullptr); });
  }

  // The frame so far copied into the backdrop, then blurred into the blur texture.
  static void record_blur(VkCommandBuffer commands, VkImage target, VkImage backdrop, VkImage blur,
                          std::int32_t width, std::int32_t height, VkPipeline pipeline,
                          VkPipelineLayout layout, VkDescriptorSet set) {
    // The copy may begin only after the draws so far have finished writing their colours.
    barrier(commands, target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // The old contents are not wanted, so the transition starts from UNDEFINED and has no earlier
    // access to wait for. The blur image is treated the same way below.
    barrier(commands, backdrop, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
            VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkImageCopy region{};
    region.srcSubresource = region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {kWidth, kHeight, 1};
    // The backdrop is a separate image because the glass is drawn onto the target itself, while
    // the blur needs an unchanging copy of what lay beneath it.
    vkCmdCopyImage(commands, target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, backdrop,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    barrier(commands, backdrop, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
            VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
            VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    barrier(commands, blur, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0,
            VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
    // Rounds the size up to whole groups of 16 so that the last partial group is not dropped. For
    // a 24 x 16 blur this is (24 + 15) / 16 = 2 across and (16 + 15) / 16 = 1 down.
    vkCmdDispatch(commands, static_cast<std::uint32_t>((width + 15) / 16),
                  static_cast<std::uint32_t>((height + 15) / 16), 1);
    // Makes the glass fragment program wait for the compute writes and moves the image to the
    // layout its descriptor names.
    barrier(commands, blur, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
            VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    // Keeps the resumed pass from writing colours into the target while the copy may still be
    // reading it.
    barrier(commands, target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
  }

  // Builds a set layout, a pipeline layout with that one set, and a pool of its own from which the
  // single set is allocated. The set is not freed separately, since destroying its pool releases
  // it.
  void descriptor_set(const VkDescriptorSetLayoutBinding* bindings, std::size_t count,
                      VkPipelineLayout& layout, VkDescriptorSet& set) {
    auto set_info = make<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    set_info.bindingCount = static_cast<std::uint32_t>(count);
    set_info.pBindings = bindings;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VK_OK(vkCreateDescriptorSetLayout(device_, &set_info, nullptr, &set_layout));
    later([this, set_layout] { vkDestroyDescriptorSetLayout(device_, set_layout, nullptr); });
    auto layout_info = make<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &set_layout;
    VK_OK(vkCreatePipelineLayout(device_, &layout_info, nullptr, &layout));
    later([this, layout] { vkDestroyPipelineLayout(device_, layout, nullptr); });
    // Large enough for either user: a draw takes one uniform buffer, one storage buffer, three
    // sampled images and a sampler, while the blur takes one sampled image and the storage image.
    // A new binding in either list must also be counted here.
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1},
                                          {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 3},
                                          {VK_DESCRIPTOR_TYPE_SAMPLER, 1},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
    auto pool_info = make<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    pool_info.maxSets = 1;
    pool_info.poolSizeCount = static_cast<std::uint32_t>(std::size(sizes));
    pool_info.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VK_OK(vkCreateDescriptorPool(device_, &pool_info, nullptr, &pool));
    later([this, pool] { vkDestroyDescriptorPool(device_, pool, nullptr); });
    auto allocate_info = make<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    allocate_info.descriptorPool = pool;
    allocate_info.descriptorSetCount = 1;
    allocate_info.pSetLayouts = &set_layout;
    VK_OK(vkAllocateDescriptorSets(device_, &allocate_info, &set));
  }

  // Registers a destructor call. Inserting at the front makes cleanups run in reverse order of
  // creation, so an image view goes before its image and a framebuffer before its render pass.
  // Register right after a successful create, and capture the handle by value, because the
  // caller's variable may be gone by then.
  void later(std::function<void()> cleanup) { cleanups_.insert(cleanups_.begin(), std::move(cleanup)); }

  // `allowed` is the bit mask from the memory requirements, where bit i stands for memory type i:
  // a mask of binary 101 permits types 0 and 2. The first permitted type that the CPU can map
  // without explicit flushes is chosen.
  std::uint32_t memory_type(std::uint32_t allowed) {
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory);
    const VkMemoryPropertyFlags wanted =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
      if ((allowed & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    }
    return 0;
  }

  // Gives each resource an allocation of its own, which is why callers bind at offset 0. It
  // returns the handle directly, so a failure is recorded as a non-fatal expectation.
  VkDeviceMemory allocate(const VkMemoryRequirements& requirements) {
    auto info = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = memory_type(requirements.memoryTypeBits);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    EXPECT_EQ(vkAllocateMemory(device_, &info, nullptr, &memory), VK_SUCCESS);
    later([this, memory] { vkFreeMemory(device_, memory, nullptr); });
    return memory;
  }

  void buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer& out, void*& mapped) {
    auto info = make<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    // Vulkan does not accept a buffer of size zero, so an empty record list still gets 16 bytes.
    info.size = std::max<VkDeviceSize>(size, 16);
    info.usage = usage;
    VK_OK(vkCreateBuffer(device_, &info, nullptr, &out));
    later([this, out] { vkDestroyBuffer(device_, out, nullptr); });
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device_, out, &requirements);
    const VkDeviceMemory memory = allocate(requirements);
    VK_OK(vkBindBufferMemory(device_, out, memory, 0));
    // The mapping is left open on purpose: callers write or read through `mapped` at once, and
    // freeing the memory ends the mapping.
    VK_OK(vkMapMemory(device_, memory, 0, VK_WHOLE_SIZE, 0, &mapped));
  }

  // Creates an image with one mip level and one layer, gives it memory, and makes a view of the
  // whole of it. The contents and layout start out undefined, so the first user must transition
  // the image, by a barrier or through a render pass.
  void image(VkFormat format, std::int32_t width, std::int32_t height, VkImageUsageFlags usage,
             VkImage& out, VkImageView& view, VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT) {
    auto info = make<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = samples;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VK_OK(vkCreateImage(device_, &info, nullptr, &out));
    later([this, out] { vkDestroyImage(device_, out, nullptr); });
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device_, out, &requirements);
    // A view may be created only once the image has memory, so this binding has to come before
    // vkCreateImageView.
    VK_OK(vkBindImageMemory(device_, out, allocate(requirements), 0));
    auto view_info = make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view_info.image = out;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = format;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VK_OK(vkCreateImageView(device_, &view_info, nullptr, &view));
    later([this, view] { vkDestroyImageView(device_, view, nullptr); });
  }

  // Records through the callback, submits, and waits until the queue is idle. Because it blocks,
  // results can be read and staging memory left alone as soon as it returns. A failed assertion
  // inside the callback returns only from the callback itself.
  void submit(const std::function<void(VkCommandBuffer)>& record) {
    auto pool_info = make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pool_info.queueFamilyIndex = family_;
    VkCommandPool pool = VK_NULL_HANDLE;
    VK_OK(vkCreateCommandPool(device_, &pool_info, nullptr, &pool));
    later([this, pool] { vkDestroyCommandPool(device_, pool, nullptr); });
    auto allocate_info = make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate_info.commandPool = pool;
    allocate_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate_info.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VK_OK(vkAllocateCommandBuffers(device_, &allocate_info, &commands));
    auto begin = make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    VK_OK(vkBeginCommandBuffer(commands, &begin));
    record(commands);
    VK_OK(vkEndCommandBuffer(commands));
    auto submit = make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    VK_OK(vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE));
    // Waiting for the whole queue takes the place of a fence, which is why the submission above
    // passes a null one.
    VK_OK(vkQueueWaitIdle(queue_));
  }

  // A sampled image holding `texture`, uploaded through a staging buffer.
  void upload(const Texture& texture, VkImageView& view) {
    VkImage image_handle = VK_NULL_HANDLE;
    ASSERT_NO_FATAL_FAILURE(image(texture.format, texture.width, texture.height,
                                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                  image_handle, view));
    VkBuffer staging = VK_NULL_HANDLE;
    void* mapped = nullptr;
    ASSERT_NO_FATAL_FAILURE(buffer(texture.bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging, mapped));
    // The copy trusts the vector's own length, so `bytes` must hold the full image: the transfer
    // below reads as many bytes as the extent and format call for.
    std::memcpy(mapped, texture.bytes.data(), texture.bytes.size());
    ASSERT_NO_FATAL_FAILURE(submit([&](VkCommandBuffer commands) {
      auto barrier = make<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
      barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barrier.image = image_handle;
      barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      // A new image has no contents to keep, so the first transition discards them. The same
      // structure is then reused for the second transition, with its layouts and access masks
      // replaced.
      barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
      barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
      barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                           0, 0, nullptr, 0, nullptr, 1, &barrier);
      VkBufferImageCopy region{};
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.imageExtent = {static_cast<std::uint32_t>(texture.width),
                            static_cast<std::uint32_t>(texture.height), 1};
      vkCmdCopyBufferToImage(commands, staging, image_handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
      barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
      barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
      // Both shader stages are named as waiting, because prepare() makes the texture bindings
      // visible to the vertex and the fragment program alike.
      vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                           VK_PIPELINE_STAGE_VERTEX_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    }));
  }

  // Wraps the compiled SPIR-V in a module. The driver has finished with the code when the create
  // call returns, so the local vector is enough. The module itself stays until cleanup.
  VkShaderModule module(const char* entry, const char* stage) {
    const std::vector<std::uint32_t> code = spirv(entry, stage);
    auto info = make<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // Vulkan wants this size in bytes although pCode points to words, hence the factor of 4.
    info.codeSize = code.size() * 4;
    info.pCode = code.data();
    VkShaderModule out = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateShaderModule(device_, &info, nullptr, &out), VK_SUCCESS) << entry;
    later([this, out] { vkDestroyShaderModule(device_, out, nullptr); });
    return out;
  }

  // Turns one Draw into a pipeline and a filled descriptor set. `pass` fixes which render passes
  // the pipeline may be used in, and a non-null `backdrop_blur` is bound as the sprite texture;
  // the caller also uses that parameter for the resolved path texture.
  void prepare(const Draw& draw, VkRenderPass pass, VkImageView backdrop_blur, VkPipeline& pipeline,
               VkPipelineLayout& layout, VkDescriptorSet& set) {
    const VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // One layout serves the different pipelines, so a program sees bindings it does not use. A
    // quad draw, for example, leaves the three texture bindings unwritten, which Vulkan allows as
    // long as the program never refers to them.
    const VkDescriptorSetLayoutBinding bindings[] = {
        {kParamsBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, stages, nullptr},
        {kRecordsBinding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, stages, nullptr},
        {kSpriteBinding, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, stages, nullptr},
        {kLumaBinding, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, stages, nullptr},
        {kChromaBinding, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, stages, nullptr},
        {kSamplerBinding, VK_DESCRIPTOR_TYPE_SAMPLER, 1, stages, nullptr},
    };
    ASSERT_NO_FATAL_FAILURE(descriptor_set(bindings, std::size(bindings), layout, set));

    // GlobalParams: gamma ratios, viewport, the two contrasts.
    const lr::TextGamma gamma = lr::default_text_gamma();
    // The order is the constant buffer's layout: four ratios at bytes 0 to 15, the viewport size
    // at 16 and 20, the grayscale contrast at 24 and the subpixel contrast at 28.
    const float params[8] = {gamma.gamma_ratios[0], gamma.gamma_ratios[1], gamma.gamma_ratios[2],
                             gamma.gamma_ratios[3], static_cast<float>(kWidth), static_cast<float>(kHeight),
                             gamma.grayscale_enhanced_contrast, gamma.subpixel_enhanced_contrast};
    VkBuffer params_buffer = VK_NULL_HANDLE, records = VK_NULL_HANDLE;
    void* mapped = nullptr;
    ASSERT_NO_FATAL_FAILURE(buffer(sizeof params, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, params_buffer, mapped));
    std::memcpy(mapped, params, sizeof params);
    ASSERT_NO_FATAL_FAILURE(buffer(draw.records.size(), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, records, mapped));
    std::memcpy(mapped, draw.records.data(), draw.records.size());
    const VkDescriptorBufferInfo params_info{params_buffer, 0, sizeof params};
    const VkDescriptorBufferInfo records_info{records, 0, VK_WHOLE_SIZE};
    std::vector<VkWriteDescriptorSet> writes;
    // Fills in the fields the writes have in common. The caller must then set pBufferInfo or
    // pImageInfo on the entry just pushed, according to its type.
    const auto write = [&](std::uint32_t binding, VkDescriptorType type) {
      auto w = make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      w.dstSet = set;
      w.dstBinding = binding;
      w.descriptorCount = 1;
      w.descriptorType = type;
      return w;
    };
    writes.push_back(write(kParamsBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER));
    writes.back().pBufferInfo = &params_info;
    writes.push_back(write(kRecordsBinding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER));
    writes.back().pBufferInfo = &records_info;

    const VkDescriptorImageInfo sampler_image{linear_sampler(), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    writes.push_back(write(kSamplerBinding, VK_DESCRIPTOR_TYPE_SAMPLER));
    writes.back().pImageInfo = &sampler_image;
    // Sized once up front, with one spare place for the backdrop or path texture. The writes hold
    // pointers into this vector, so growing it later would leave them dangling.
    std::vector<VkDescriptorImageInfo> images(draw.textures.size() + 1);
    std::size_t next = 0;
    if (backdrop_blur != VK_NULL_HANDLE) {
      images[next] = {VK_NULL_HANDLE, backdrop_blur, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      writes.push_back(write(kSpriteBinding, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE));
      writes.back().pImageInfo = &images[next++];
    }
    for (const auto& [binding, texture] : draw.textures) {
      VkImageView view = VK_NULL_HANDLE;
      ASSERT_NO_FATAL_FAILURE(upload(texture, view));
      images[next] = {VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      writes.push_back(write(binding, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE));
      writes.back().pImageInfo = &images[next++];
    }
    // The writes point at locals of this function, and Vulkan reads them during this call, so they
    // only have to last until here.
    vkUpdateDescriptorSets(device_, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);

    VkPipelineShaderStageCreateInfo shader_stages[2];
    for (int i = 0; i < 2; ++i) {
      shader_stages[i] = make<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
      shader_stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
      shader_stages[i].pName = i == 0 ? draw.vertex : draw.fragment;
      shader_stages[i].module = i == 0 ? module(draw.vertex, "vert") : module(draw.fragment, "frag");
    }
    // Left empty because no vertex buffers are bound: the vertex programs fetch their data from
    // the records buffer by vertex and instance index.
    auto vertex_input = make<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    auto assembly = make<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = draw.topology;
    // Direct3D's y-up clip space: a viewport of negative height.
    const VkViewport viewport{0, static_cast<float>(kHeight), static_cast<float>(kWidth),
                              -static_cast<float>(kHeight), 0, 1};
    const VkRect2D scissor{{0, 0}, {kWidth, kHeight}};
    auto viewport_state = make<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    viewport_state.viewportCount = 1;
    viewport_state.pViewports = &viewport;
    viewport_state.scissorCount = 1;
    viewport_state.pScissors = &scissor;
    auto raster = make<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // Flipping the viewport reverses the winding of triangles on screen, and path outlines may
    // turn either way. With culling off, neither matters.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.lineWidth = 1;
    auto multisample = make<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    // Must equal the sample count of the attachment being drawn to, which is 4 only in the path
    // pass.
    multisample.rasterizationSamples = draw.into_path_texture ? VK_SAMPLE_COUNT_4_BIT : VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    // Path colours arrive already multiplied by their alpha, so the source factor is ONE. Using
    // SRC_ALPHA here would apply the alpha twice and darken translucent paths.
    if (draw.blend == Blend::PathRasterization || draw.blend == Blend::PathSprite) {
      blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
      blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      // While the path texture is being filled, alpha accumulates as coverage: 0.5 over 0.5 gives
      // 0.5 + 0.5 * 0.5 = 0.75. The sprite is drawn on the opaque frame, where adding the alphas
      // just stays at 1.
      blend.dstAlphaBlendFactor = draw.blend == Blend::PathSprite ? VK_BLEND_FACTOR_ONE
                                                                  : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      blend.colorWriteMask = 0xF;
    } else if (draw.blend == Blend::Subpixel) {
      // The program's second output gives a separate weight for each colour channel. With weights
      // 1, 0.5 and 0, red is replaced by the text colour, green is mixed half and half, and blue
      // keeps the background.
      blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC1_COLOR;
      blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
      blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
      // Alpha is masked out, so subpixel text leaves the frame's alpha untouched and the alpha
      // factors above have no effect on the result.
      blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT;
    } else {
      // Straight alpha: at alpha 0.25 the result is a quarter of the source plus three quarters of
      // the frame. The alpha channel adds, and since the frame starts at 1 the 8-bit format clamps
      // it back to 1.
      blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
      blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      blend.colorWriteMask = 0xF;
    }
    blend.colorBlendOp = blend.alphaBlendOp = VK_BLEND_OP_ADD;
    auto blend_state = make<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blend_state.attachmentCount = 1;
    blend_state.pAttachments = &blend;
    auto info = make<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.stageCount = 2;
    info.pStages = shader_stages;
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport_state;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend_state;
    info.layout = layout;
    info.renderPass = pass;
    VK_OK(vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline));
    later([this, pipeline] { vkDestroyPipeline(device_, pipeline, nullptr); });
  }

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  // Queue family chosen by open(); the command pools must be created for the same family as the
  // queue they submit to.
  std::uint32_t family_ = 0;
  // Destructor calls, newest first. They capture `this` to reach device_, so the object must stay
  // where it is once something has been registered.
  std::vector<std::function<void()>> cleanups_;
};

#undef VK_OK

// [Scenes]

constexpr Hsla kBlue{0.6f, 0.8f, 0.5f, 1.0f};

// Copies the scene's records as they lie in memory, padding included. That works because the
// shader structures share the C++ layout, and it needs record types that can be copied as plain
// bytes.
template <typename Record>
std::vector<std::uint8_t> bytes_of(const std::vector<Record>& records) {
  std::vector<std::uint8_t> out(records.size() * sizeof(Record));
  std::memcpy(out.data(), records.data(), out.size());
  return out;
}

// Copies out the whole atlas texture the tile lives in, not just the tile, as the sprite records
// locate their tile within the full texture. Call it after the tiles have been inserted, because
// later changes to the atlas do not reach the copy.
Texture texture_of(const lr::CpuAtlas& atlas, const davi::scene::AtlasTile& tile) {
  const lr::AtlasTexture& t = *atlas.texture(tile.texture_id);
  // Indexed by the numeric value of the tile's texture kind: 0 gives one channel, 1 gives BGRA, 2
  // gives RGBA. The order here must follow that enumeration.
  const VkFormat formats[] = {VK_FORMAT_R8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM};
  return {formats[static_cast<std::uint32_t>(tile.texture_id.kind)], t.width, t.height, t.pixels};
}

// Puts a square tile of `size` by `size` texels in the atlas and returns where it went. The bytes
// are moved into the upload, so they are gone from this function after the callback has run.
davi::scene::AtlasTile insert(lr::CpuAtlas& atlas, davi::scene::AtlasKey key, std::int32_t size,
                              std::vector<std::uint8_t> bytes) {
  auto answer = atlas.get_or_insert_with(key, [&]() -> xstd::Result<std::optional<davi::platform::AtlasUpload>> {
    return std::optional<davi::platform::AtlasUpload>(
        davi::platform::AtlasUpload{{{size}, {size}}, std::move(bytes)});
  });
  // The first star unwraps the Result and the second the optional. The callback above yields a
  // tile's data without failing, so the test scenes expect both to be filled.
  return **answer;
}

// The renderer's path records: one PathRasterizationVertex per vertex (position, curve
// coordinates, fill, clipped bounds) and the sprites (one per path when they share a draw
// order, a glyph's with its colour, else one over their union).
std::vector<Draw> path_draws(const std::vector<davi::scene::Path>& paths) {
  struct Sprite {
    Bounds<ScaledPixels> bounds;
    davi::color::Hsla glyph_color;
  };
  // Two groups of four floats, 16 + 16 bytes. The check catches a change of layout that would
  // shift each sprite after the first in the shader's view of the buffer.
  static_assert(sizeof(Sprite) == 32);
  std::vector<std::uint8_t> vertices;
  std::uint32_t count = 0;
  std::vector<Sprite> sprites;
  Bounds<ScaledPixels> all = paths.front().bounds.intersect(paths.front().content_mask.bounds);
  for (const auto& path : paths) {
    // The bounds are cut by the path's content mask here on the CPU, and the result goes into both
    // the vertex records and the sprite.
    const Bounds<ScaledPixels> clipped = path.bounds.intersect(path.content_mask.bounds);
    sprites.push_back({clipped, davi::scene::glyph_sprite_color(path)});
    all = all.union_(clipped);
    for (const auto& v : path.vertices) {
      // 436 bytes: position at 0, curve coordinates at 8, the fill's 404 bytes at 16 and the
      // clipped bounds at 420, where 420 + 16 = 436. The path's fill and bounds are repeated for
      // each of its vertices, as a vertex program sees only its own record.
      std::uint8_t record[436];
      std::memcpy(record, &v.xy_position, 8);
      std::memcpy(record + 8, &v.st_position, 8);
      std::memcpy(record + 16, &path.fill, 404);
      std::memcpy(record + 420, &clipped, 16);
      vertices.insert(vertices.end(), std::begin(record), std::end(record));
      ++count;
    }
  }
  // With differing orders the paths may overlap, and one sprite per path would then blend the
  // shared pixels twice. A single sprite over the union composites each pixel once. Comparing only
  // the ends is enough when the paths are sorted by order.
  if (paths.front().order != paths.back().order) sprites = {{all, {}}};
  Draw raster{"path_rasterization_vertex", "path_rasterization_fragment", Blend::PathRasterization,
              vertices, count, {}};
  raster.into_path_texture = true;
  raster.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  Draw composite{"path_sprite_vertex", "path_sprite_fragment", Blend::PathSprite, bytes_of(sprites),
                 static_cast<std::uint32_t>(sprites.size()), {}};
  composite.over_path_texture = true;
  return {raster, composite};
}

// One named scene. `build` fills the Scene for the CPU renderer and returns equivalent draws for
// the GPU, so both sides start from the same records.
struct GpuCase {
  const char* name;
  // Builds the scene and says how the renderer would draw it.
  std::function<std::vector<Draw>(Scene&, lr::CpuAtlas&)> build;
};

std::vector<GpuCase> gpu_cases() {
  return {
      {"quads",
       [](Scene& s, lr::CpuAtlas&) {
         davi::scene::Quad a;
         // The half-pixel origin makes the edges fall inside pixels, so partial coverage is
         // compared as well as full coverage. The four border widths differ so that mixed-up sides
         // would show.
         a.bounds = rect(8.5f, 8.5f, 50, 40);
         a.content_mask = kEverything;
         a.fill = Fill::solid(kBlue);
         a.corner_radii = Corners<ScaledPixels>::all(sp(12));
         a.border_widths = {sp(2), sp(4), sp(3), sp(1)};
         a.border_color = kOrange;
         davi::scene::Quad b = a;
         b.bounds = rect(40, 20, 40, 30);
         b.fill = Fill::checkerboard(kOrange.with_alpha(0.7f), 6);
         b.border_style = 1;
         b.corner_superellipse = 0.5f;
         // The mask covers rows 16 to 46 while the quad reaches down to 50, so its lower edge is
         // cut even before the rotation.
         b.content_mask = mask_of(rect(36, 16, 56, 30), 10);
         // Turned about its own centre: 40 + 40 / 2 = 60 and 20 + 30 / 2 = 35.
         b.transformation = rotation_about(60, 35, 0.3f);
         s.insert_primitive(a);
         s.insert_primitive(b);
         s.finish();
         return std::vector<Draw>{{"quad_vertex", "quad_fragment", Blend::Default, bytes_of(s.quads()), 2, {}}};
       }},
      {"shadows",
       [](Scene& s, lr::CpuAtlas&) {
         davi::scene::Shadow outer;
         outer.blur_radius = 5;
         outer.element_bounds = rect(12, 10, 30, 30);
         outer.element_corner_radii = Corners<ScaledPixels>::all(sp(6));
         // The shadow's box is the element's moved by 2 across and 4 down, so the two rectangles
         // in the record differ and confusing them would change the picture.
         outer.bounds = rect(14, 14, 30, 30);
         outer.corner_radii = outer.element_corner_radii;
         outer.content_mask = kEverything;
         outer.color = {0, 0, 0, 0.6f};
         davi::scene::Shadow inset = outer;
         inset.inset = 1;
         inset.element_bounds = rect(56, 10, 32, 40);
         // For the inset shadow the box lies inside the element, with margins of 4 at the left,
         // top and bottom and 2 at the right (86 against 88).
         inset.bounds = rect(60, 14, 26, 32);
         inset.color = {0.6f, 0.9f, 0.2f, 0.8f};
         s.insert_primitive(outer);
         s.insert_primitive(inset);
         s.finish();
         return std::vector<Draw>{{"shadow_vertex", "shadow_fragment", Blend::Default, bytes_of(s.shadows()), 2, {}}};
       }},
      {"underlines",
       [](Scene& s, lr::CpuAtlas&) {
         davi::scene::Underline u;
         u.bounds = rect(8, 12, 80, 6);
         // The underline runs from x = 8 to 88 but the mask stops at 70, so the last 18 pixels
         // must be clipped. The straight one copies this mask and is cut at the same place.
         u.content_mask = mask_of(rect(0, 0, 70, 64));
         u.color = {0, 0.9f, 0.45f, 1};
         u.thickness = 2;
         u.wavy = 1;
         davi::scene::Underline straight = u;
         straight.bounds = rect(8, 40, 80, 2);
         straight.wavy = 0;
         s.insert_primitive(u);
         s.insert_primitive(straight);
         s.finish();
         return std::vector<Draw>{{"underline_vertex", "underline_fragment", Blend::Default, bytes_of(s.underlines()), 2, {}}};
       }},
      {"sprites",
       [](Scene& s, lr::CpuAtlas& atlas) {
         davi::scene::RenderGlyphParams glyph;
         glyph.glyph_id.value = 1;
         const auto mono_tile = insert(atlas, glyph, 24, ring(24, 1));
         // A different glyph id gives the second tile its own atlas key, so it is not answered
         // with the first tile.
         glyph.glyph_id.value = 2;
         glyph.subpixel = true;
         const auto subpixel_tile = insert(atlas, glyph, 24, ring(24, 4));
         const auto poly_tile = insert(atlas, davi::scene::RenderImageParams{7, 0}, 32, ring(32, 4));
         davi::scene::MonochromeSprite mono;
         mono.bounds = rect(4, 4, 24, 24);
         mono.content_mask = mask_of(rect(4, 4, 24, 24), 8);
         mono.color = {0, 0, 0.1f, 1};
         mono.tile = mono_tile;
         s.insert_primitive(mono);
         davi::scene::SubpixelSprite sub;
         sub.bounds = rect(34, 4, 24, 24);
         sub.content_mask = kEverything;
         sub.color = {0.6f, 0.5f, 0.3f, 1};
         sub.tile = subpixel_tile;
         s.insert_primitive(sub);
         davi::scene::PolychromeSprite poly;
         poly.bounds = rect(62, 6, 28, 28);
         poly.content_mask = kEverything;
         poly.tile = poly_tile;
         poly.opacity = 0.8f;
         poly.corner_radii = Corners<ScaledPixels>::all(sp(8));
         // The pivot is the sprite's centre, 62 + 14 = 76 and 6 + 14 = 20. The grey copy below
         // drops the rotation, since this pivot would swing it about a point outside its own box.
         poly.transformation = rotation_about(76, 20, 0.5f);
         s.insert_primitive(poly);
         davi::scene::PolychromeSprite grey = poly;
         grey.bounds = rect(40, 34, 28, 28);
         grey.grayscale = 1;
         grey.transformation = {};
         s.insert_primitive(grey);
         s.finish();
         // One draw for each kind of sprite, because each needs its own fragment program, blend
         // mode or texture. The two polychrome sprites share a tile and go in one draw of two
         // instances, which tests the instance index.
         return std::vector<Draw>{
             {"monochrome_sprite_vertex", "monochrome_sprite_fragment", Blend::Default,
              bytes_of(s.monochrome_sprites()), 1, {{kSpriteBinding, texture_of(atlas, mono_tile)}}},
             {"monochrome_sprite_vertex", "subpixel_sprite_fragment", Blend::Subpixel,
              bytes_of(s.subpixel_sprites()), 1, {{kSpriteBinding, texture_of(atlas, subpixel_tile)}}},
             {"polychrome_sprite_vertex", "polychrome_sprite_fragment", Blend::Default,
              bytes_of(s.polychrome_sprites()), 2, {{kSpriteBinding, texture_of(atlas, poly_tile)}}}};
       }},
      {"glass_over_its_blurred_backdrop",
       [](Scene& s, lr::CpuAtlas&) {
         davi::scene::Quad ground;
         // The ground covers the whole frame and the orange block lies partly under the glass, so
         // the blur has a coloured edge to spread.
         ground.bounds = rect(0, 0, kWidth, kHeight);
         ground.content_mask = kEverything;
         ground.fill = Fill::solid(kBlue);
         davi::scene::Quad block = ground;
         block.bounds = rect(30, 8, 40, 36);
         block.fill = Fill::solid(kOrange);
         block.corner_radii = Corners<ScaledPixels>::all(sp(10));
         s.insert_primitive(ground);
         s.insert_primitive(block);
         davi::scene::Glass glass;
         glass.bounds = rect(8, 12, 50, 40);
         glass.content_mask = kEverything;
         glass.corner_radii = Corners<ScaledPixels>::all(sp(12));
         // The clip ends at x = 80. The first glass ends at 58 and is not affected, while the
         // turned copy's box reaches from 60 to 86 and is cut.
         const float clip[4] = {0, 0, 80, kHeight};
         std::copy(std::begin(clip), std::end(clip), glass.clip_bounds);
         glass.tint_color = {0.3f, 0.5f, 0.5f, 1};
         glass.tint_opacity = 0.25f;
         glass.saturation = 1.3f;
         glass.brightness = 0.95f;
         glass.white_overlay = 0.1f;
         // Keep this equal to the sigma in prepare_blur(): the GPU's blur takes its strength from
         // that constant, not from this field.
         glass.blur_radius = 5;
         davi::scene::Glass turned = glass;
         turned.bounds = rect(60, 20, 26, 30);
         turned.transformation = rotation_about(73, 35, 0.3f);
         s.insert_primitive(glass);
         s.insert_primitive(turned);
         s.finish();
         // Both glasses are instances of one draw, so they sample the same backdrop, taken after
         // the quads and before any glass.
         Draw frosted{"glass_vertex", "glass_fragment", Blend::Default, bytes_of(s.glasses()), 2, {}};
         frosted.over_backdrop = true;
         return std::vector<Draw>{{"quad_vertex", "quad_fragment", Blend::Default, bytes_of(s.quads()), 2, {}},
                                  frosted};
       }},
      {"paths",
       [](Scene& s, lr::CpuAtlas&) {
         auto first = letter_d(-4, Fill::solid(kBlue.with_alpha(0.85f)));
         // The two letters are shifted copies, by -4 and 12.5. Only the first is clipped, to rows
         // 10 to 50, so the clipped bounds in the vertex records differ from path to path.
         first.content_mask = mask_of(rect(0, 10, 70, 40));
         s.insert_primitive(first);
         s.insert_primitive(letter_d(12.5f, Fill::checkerboard(kOrange.with_alpha(0.7f), 5)));
         s.finish();
         return path_draws(s.paths());
       }},
      {"surface",
       [](Scene& s, lr::CpuAtlas&) {
         // The planes are held through shared pointers: the scene's surface keeps them for the CPU
         // renderer, while the draw below takes its own copies of their bytes.
         auto luma = std::make_shared<lr::SurfacePlane>();
         auto chroma = std::make_shared<lr::SurfacePlane>();
         *luma = {16, 12, 1, {}};
         *chroma = {8, 6, 2, {}};
         // A ramp from 16 to 16 + 15 * 14 = 226 across each row. The first chroma channel rises
         // from 60 to 200 across and the second falls from 200 to 75 downwards, so swapped
         // channels or axes would be noticed.
         for (int i = 0; i < 16 * 12; ++i) luma->bytes.push_back(static_cast<std::uint8_t>(16 + (i % 16) * 14));
         for (int i = 0; i < 8 * 6; ++i) {
           chroma->bytes.push_back(static_cast<std::uint8_t>(60 + (i % 8) * 20));
           chroma->bytes.push_back(static_cast<std::uint8_t>(200 - (i / 8) * 25));
         }
         davi::scene::Surface surface;
         surface.bounds = rect(10, 8, 64, 48);
         // Cuts the surface at x = 60, although it extends from 10 to 74.
         surface.content_mask = mask_of(rect(0, 0, 60, 64));
         surface.y_texture = luma;
         surface.uv_texture = chroma;
         surface.yuv_color_matrix_type = 1;
         s.insert_primitive(surface);
         s.finish();
         // SurfaceSprite: bounds, content mask, the matrix type widened to a word.
         std::vector<std::uint8_t> record(72, 0);
         // Offsets in the 72-byte record: bounds at 0, content mask at 16 and the matrix type at
         // 16 + 52 = 68. It goes through a 32-bit variable so that the copy reads four valid
         // bytes.
         std::memcpy(record.data(), &surface.bounds, 16);
         std::memcpy(record.data() + 16, &surface.content_mask, 52);
         const std::uint32_t matrix = surface.yuv_color_matrix_type;
         std::memcpy(record.data() + 68, &matrix, 4);
         return std::vector<Draw>{{"surface_vertex", "surface_fragment", Blend::Default, record, 1,
                                   {{kLumaBinding, {VK_FORMAT_R8_UNORM, 16, 12, luma->bytes}},
                                    {kChromaBinding, {VK_FORMAT_R8G8_UNORM, 8, 6, chroma->bytes}}}}};
       }},
  };
}

class ShaderOnGpu : public ::testing::TestWithParam<GpuCase> {};

// Lets gtest print a case by name in its messages. Without it gtest would fall back to dumping the
// object's raw bytes.
void PrintTo(const GpuCase& c, std::ostream* out) { *out << c.name; }

// Draws one scene twice, with the CPU rasteriser and with the GPU, and requires the frames to
// agree channel by channel within a small tolerance.
TEST_P(ShaderOnGpu, DrawsWhatTheRasteriserDraws) {
  Gpu gpu;
  const std::string missing = gpu.open();
  if (!missing.empty()) GTEST_SKIP() << missing;
  auto atlas = std::make_shared<lr::CpuAtlas>();
  Scene scene;
  // Building comes before either renderer runs, since it also fills the atlas that the CPU
  // renderer shares and from which the GPU's textures are copied.
  const std::vector<Draw> draws = GetParam().build(scene, *atlas);

  lr::CpuRenderer renderer(atlas, lr::default_text_gamma());
  ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
  ASSERT_TRUE(renderer.draw(scene, false).is_ok());
  std::vector<std::uint8_t> pixels;
  ASSERT_NO_FATAL_FAILURE(gpu.render(draws, pixels));

  const auto& want = renderer.target().pixels();
  // Fatal, because the loop below indexes both frames with one counter and would run past the end
  // of a shorter one.
  ASSERT_EQ(pixels.size(), want.size());
  int worst = 0;
  std::size_t worst_at = 0, touched = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const int d = std::abs(static_cast<int>(want[i]) - static_cast<int>(pixels[i]));
    if (d > worst) worst = d, worst_at = i;
    // Counts channel bytes that are no longer the white of the clear, including alpha should it
    // change.
    if (want[i] != 255) ++touched;
  }
  RecordProperty("worst", worst);
  // Guards against an empty success: two blank white frames would agree perfectly, so the scene
  // must have left a visible mark.
  EXPECT_GT(touched, 100u);
  // A difference of up to 2 steps out of 255 is allowed, as the two sides round and interpolate
  // separately. The message turns the byte index into a position: index 12345 is pixel 3086, which
  // is x = 14, y = 32, channel 1.
  EXPECT_LE(worst, 2) << "pixel " << worst_at / 4 % kWidth << "," << worst_at / 4 / kWidth
                      << " channel " << worst_at % 4 << ": rasteriser " << int(want[worst_at])
                      << ", GPU " << int(pixels[worst_at]);
}

// Each case becomes its own test, so a failure names its scene. gtest accepts only letters, digits
// and underscores in these names and needs them to be unique, which limits what a GpuCase may be
// called.
INSTANTIATE_TEST_SUITE_P(Scenes, ShaderOnGpu, ::testing::ValuesIn(gpu_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
