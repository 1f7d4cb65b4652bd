/*
 * Draws an SVG element from either path or external_path. Layout and prepaint go through
 * interactivity with no children, and its paint callback hands over to paint_document, which does
 * the drawing. An external file is read on the background executor and shared through the
 * app-global reads map. Paint does not wait for it: if the read it started is still pending, it
 * asks for a redraw and returns, and a later paint picks up the bytes.
 */
#include "davi/components/svg.h"

#include <fstream>
#include <unordered_map>

#include <fmt/format.h>

#include "asset/redraw_when_ready.h"
#include "davi/app/app.h"
#include "davi/asset/image_source.h"
#include "davi/platform/native_window.h"
#include "scheduler/combinators.h"
#include "xlog/log.h"

namespace davi::components::svg {

namespace {

constexpr xlog::Target kLog{"davi::components::svg::svg"};

using SharedRead = scheduler::Shared<scheduler::Task<xstd::Result<SharedBytes>>>;

// External SVG files, read once per process; entries are never removed.
struct LoadingSvgFiles {
  // Keyed by the path text, so elements naming the same file share one read. A failed read stays
  // here as well, so that path is not opened again.
  std::unordered_map<std::string, SharedRead> reads;
};

void log_at(const std::source_location& where, const xstd::Error& error) {
  kLog.log(xlog::Level::error, xlog::Message(error.to_string(), where));
}

}  // namespace

// The path is taken by value and moved into Read, so the task owns it and does not depend on the
// caller's string.
scheduler::Task<xstd::Result<SharedBytes>> read_file_in_background(
    std::filesystem::path path, const scheduler::BackgroundExecutor& executor) {
  struct Read {
    using Output = xstd::Result<SharedBytes>;
    std::filesystem::path path;
    // Does the whole read in one call and never returns pending, so it holds its thread until the
    // file is in memory; it belongs on the background executor, not in paint.
    scheduler::Poll<Output> poll(scheduler::Context&) {
      std::ifstream in(path, std::ios::binary);
      if (!in) return Output(xstd::make_error(fmt::format("cannot open {}", path.string())));
      std::vector<std::uint8_t> bytes;
      std::error_code size_error;
      // The size only serves to reserve memory. If the query fails, the read still goes ahead and
      // the vector grows as needed.
      const auto size = std::filesystem::file_size(path, size_error);
      if (!size_error) bytes.reserve(static_cast<std::size_t>(size));
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) return Output(xstd::make_error(fmt::format("cannot read {}", path.string())));
      return Output(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
    }
  };
  return executor.spawn(Read{std::move(path)});
}

std::pair<xlayout::LayoutId, std::monostate> Svg::request_layout(
    const std::optional<window::UniqueElementId>& uid, window::Window& window, app::App& app) {
  return {interactivity.request_layout(uid, window, app,
                                       [](const style::Style& style, window::Window& window, app::App& app) {
                                         return window.request_layout(style, {}, app);
                                       }),
          {}};
}

Svg::PrepaintState Svg::prepaint(const std::optional<window::UniqueElementId>& uid,
                                 geometry::Bounds<geometry::Pixels> bounds, std::monostate&, window::Window& window,
                                 app::App& app) {
  return interactivity.prepaint(uid, bounds, bounds.size, window, app,
                                [](const style::Style&, geometry::Point<geometry::Pixels>,
                                   const std::optional<window::Hitbox>&, window::Window&, app::App&) {});
}

void Svg::paint(const std::optional<window::UniqueElementId>& uid, geometry::Bounds<geometry::Pixels> bounds,
                std::monostate&, PrepaintState& hitbox, window::Window& window, app::App& app) {
  interactivity.paint(uid, bounds, hitbox, window, app,
                      [&](const style::Style&, window::Window& window, app::App& app) {
                        paint_document(bounds, window, app);
                      });
}

void Svg::paint_document(geometry::Bounds<geometry::Pixels> bounds, window::Window& window, app::App& app) {
  window::PaintContext& paint = window.paint_context();
  const color::Hsla color = window.text_style().color;
  const float scale = paint.scale_factor();
  scene::TransformationMatrix own = scene::TransformationMatrix::unit();
  if (transformation) {
    // The matrix is built around the middle of the bounds: with origin.x 10 and width 40, x is 30.
    const geometry::Point<geometry::Pixels> centre{
        geometry::Pixels(bounds.origin.x.value + bounds.size.width.value * 0.5f),
        geometry::Pixels(bounds.origin.y.value + bounds.size.height.value * 0.5f)};
    own = transformation->into_matrix(centre, scale);
  }
  const scene::TransformationMatrix matrix = paint.transformation().compose(own);
  platform::NativeWindow* native = window.native_window();
  if (native == nullptr) return;  // no atlas without a platform window
  const auto atlas = native->sprite_atlas();
  const auto& renderer = *app.default_global<asset::ImageServices>().services.svg;
  // path wins when both are set, and external_path is then not read.
  if (path) {
    auto painted = davi::svg::paint_svg(paint, *atlas, renderer, bounds, *path, std::nullopt, matrix, color);
    if (!painted.is_ok()) log_at(location, painted.error());
    return;
  }
  if (!external_path) return;
  auto& reads = app.default_global<LoadingSvgFiles>().reads;
  const std::string key(external_path->view());
  auto it = reads.find(key);
  // Remembers whether this paint starts the read, because only that paint registers a redraw
  // below; otherwise each paint during loading would add another.
  const bool started = it == reads.end();
  if (started) {
    it = reads.emplace(key, scheduler::shared(read_file_in_background(key, app.background_executor()))).first;
  }
  SharedRead read = it->second;
  // Paint only asks whether the result is there, so this waker is not relied on to bring it back;
  // redraw_when_ready has that job.
  scheduler::Waker noop;
  scheduler::Context cx(noop);
  auto polled = read.poll(cx);
  if (!polled.is_ready()) {
    if (started) asset::detail::redraw_when_ready(read, window, app);
    return;
  }
  const xstd::Result<SharedBytes> bytes = polled.take();
  if (!bytes.is_ok()) {
    log_at(location, bytes.error());
    return;
  }
  // The span only points into the file data, so bytes, which holds a share of it, has to stay
  // alive during this call.
  auto painted = davi::svg::paint_svg(paint, *atlas, renderer, bounds, *external_path,
                                      std::span<const std::uint8_t>(**bytes), matrix, color);
  if (!painted.is_ok()) log_at(location, painted.error());
}

}  // namespace davi::components::svg
