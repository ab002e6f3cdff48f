#include "shell/page_rendering.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "core/common/log.hpp"

namespace quillo::shell {

bool lacks_gpu_render_node(const std::filesystem::path& dri_dir) {
  std::error_code error;
  std::filesystem::directory_iterator it(dri_dir, error), end;
  for (; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

void choose_page_renderer(const std::filesystem::path& dri_dir) {
  if (std::getenv(kDisableDmabufRendererVariable)) return;
  if (!lacks_gpu_render_node(dri_dir)) return;
  setenv(kDisableDmabufRendererVariable, "1", 0);
  log::info("No GPU render node in " + dri_dir.string() +
            "; pages are painted through shared memory");
}

}  // namespace quillo::shell
