/*
 * Places regions inside their window by adding the region's origin to coordinates and passing the
 * work to the window's drawing calls. Buttons pick an image by state, which the window's mouse
 * routing changes; render regions also lend out a view of the window's pixels between lock and
 * unlock. Drawing shows on screen only after the area is marked dirty and the window presents it.
 */
#include "devices/window/SDLRegions.h"

#include <algorithm>

// ---- Push buttons ----

SDLPushButtonRegion::~SDLPushButtonRegion() {
    for (VisImage*& image : images) {
        owner->freeImage(image);
        image = nullptr;
    }
    owner->forgetRegion(this);
}

void SDLPushButtonRegion::setVisible(bool v) {
    // applyConfiguration returns at once unless a window configuration is pending.
    visible = v;
    owner->applyConfiguration();
}

void SDLPushButtonRegion::setRect(int32_t nx, int32_t ny, int32_t w, int32_t h) {
    x = nx;
    y = ny;
    width = w;
    height = h;
    if (visible) owner->applyConfiguration();
}

// Keeps a handle of its own that shares the caller's surface by reference count, so the caller may
// free its image afterwards. Null clears the slot.
void SDLPushButtonRegion::setImage(int32_t forState, VisImage* image) {
    owner->freeImage(images[forState]);
    images[forState] =
        image ? owner->createSubImage(image, 0, 0, image->width, image->height) : nullptr;
    if (visible && forState == state) redraw();
}

void SDLPushButtonRegion::setState(int32_t newState) {
    // Mouse motion over a button sets Highlighted again with each event; only a real change
    // redraws.
    if (newState == state) return;
    state = newState;
    redraw();
}

void SDLPushButtonRegion::redraw() {
    if (const VisImage* image = images[state]) {
        owner->blit(image, x, y);
        owner->markDirty(x, y, image->width, image->height);
    } else {
        // drawBackground marks the area dirty itself.
        owner->drawBackground(x, y, width, height);
    }
}

// ---- Render regions ----

SDLRenderRegion::~SDLRenderRegion() {
    // Gives back a lock still held, as the window counts its locks.
    unlock();
    owner->forgetRegion(this);
}

void SDLRenderRegion::setVisible(bool v) {
    visible = v;
    owner->applyConfiguration();
}

void SDLRenderRegion::setRect(int32_t nx, int32_t ny, int32_t w, int32_t h) {
    x = nx;
    y = ny;
    width = w;
    height = h;
    if (visible) owner->applyConfiguration();
}

VisRasterInfo* SDLRenderRegion::lock() {
    VisRasterInfo* window = owner->lockRaster();
    if (!window) return nullptr;
    view = *window;
    // The unsigned casts refuse a negative origin: x = -1 becomes 4294967295, beyond any window
    // width.
    const bool reachable = int64_t(x) + width >= 0 && int64_t(y) + height >= 0 &&
                           uint32_t(window->width) >= uint32_t(x) &&
                           uint32_t(window->height) >= uint32_t(y);
    if (reachable) {
        view.pixels = static_cast<uint8_t*>(view.pixels) + int64_t(x) * window->bytesPerPixel +
                      int64_t(y) * window->pitch;
        // Cut at the window's edge: x = 600 and width 100 in a window 640 wide give 40.
        view.width = int64_t(x) + width > window->width ? window->width - x : width;
        view.height = int64_t(y) + height > window->height ? window->height - y : height;
        // Reported to one successful lock, then cleared.
        view.fullRedraw = fullRedrawPending;
        fullRedrawPending = false;
        locked = true;
        return &view;
    }
    view.width = view.height = 0;
    view.fullRedraw = false;
    fullRedrawPending = locked = false;
    owner->unlockRaster();
    return nullptr;
}

void SDLRenderRegion::unlock() {
    if (!locked) return;
    owner->unlockRaster();
    locked = false;
}

void SDLRenderRegion::markDirty(int32_t dx, int32_t dy, int32_t w, int32_t h) {
    // Clips to the region, in 64 bits so the sums cannot overflow: dx = -5 and w = 20 leave 0 to
    // 15.
    const int64_t left = std::max<int64_t>(dx, 0), top = std::max<int64_t>(dy, 0);
    const int64_t right = std::min<int64_t>(int64_t(dx) + w, width);
    const int64_t bottom = std::min<int64_t>(int64_t(dy) + h, height);
    if (right <= left || bottom <= top) return;
    owner->markDirty(int32_t(left + x), int32_t(top + y), int32_t(right - left),
                     int32_t(bottom - top));
}

int32_t SDLRenderRegion::drawText(uint32_t foreground, uint32_t background, const char* text,
                                  int32_t tx, int32_t ty) {
    return owner->drawText(foreground, background, text, tx + x, ty + y);
}

void SDLRenderRegion::blitImage(VisImage* image, int32_t bx, int32_t by) {
    if (!image || bx > width || by > height) return;
    // An image 50 wide at bx = 80 in a region 100 wide is cut to 20. The cut is a temporary handle
    // on the same surface, not a copy of pixels.
    const int32_t w = std::min(image->width, width - bx);
    const int32_t h = std::min(image->height, height - by);
    VisImage* part = owner->createSubImage(image, 0, 0, w, h);
    owner->blit(part, bx + x, by + y);
    owner->freeImage(part);
    owner->markDirty(bx + x, by + y, w, h);
}
