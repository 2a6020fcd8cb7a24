/* Stands in for the SDL2 library of an older release: every entry point the loader looks up
   but the window-information query. Starting it fails, so nothing else is ever called. */
static const char message[] = "stand-in";

int SDL_Init(unsigned flags) {
    (void)flags;
    return -1;
}
const char* SDL_GetError(void) { return message; }

#define STAND_IN(name) \
    void name(void) {}
STAND_IN(SDL_Quit)
STAND_IN(SDL_RWFromFile)
STAND_IN(SDL_CreateWindow)
STAND_IN(SDL_CreateRenderer)
STAND_IN(SDL_CreateTexture)
STAND_IN(SDL_CreateTextureFromSurface)
STAND_IN(SDL_GetWindowID)
STAND_IN(SDL_GetWindowFlags)
STAND_IN(SDL_HideWindow)
STAND_IN(SDL_DestroyWindow)
STAND_IN(SDL_DestroyRenderer)
STAND_IN(SDL_DestroyTexture)
STAND_IN(SDL_SetRelativeMouseMode)
STAND_IN(SDL_RenderCopy)
STAND_IN(SDL_UpdateTexture)
STAND_IN(SDL_RenderPresent)
STAND_IN(SDL_GetWindowPixelFormat)
STAND_IN(SDL_ConvertSurface)
STAND_IN(SDL_GetWindowSurface)
STAND_IN(SDL_PeepEvents)
STAND_IN(SDL_PumpEvents)
STAND_IN(SDL_UpperBlit)
STAND_IN(SDL_ShowCursor)
STAND_IN(SDL_CreateRGBSurface)
STAND_IN(SDL_CreateRGBSurfaceFrom)
STAND_IN(SDL_LoadBMP_RW)
STAND_IN(SDL_MapRGB)
STAND_IN(SDL_SetColorKey)
STAND_IN(SDL_FillRect)
STAND_IN(SDL_PollEvent)
STAND_IN(SDL_LockSurface)
STAND_IN(SDL_UnlockSurface)
STAND_IN(SDL_FreeSurface)
STAND_IN(SDL_OpenAudio)
STAND_IN(SDL_CloseAudio)
STAND_IN(SDL_PauseAudio)
