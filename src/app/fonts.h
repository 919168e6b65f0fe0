#pragma once
// The forms name the font "宋体", which Linux does not have; map it once at start-up to a Song
// face with the same line height (AR PL UMing CN), else to a CJK serif face. Tests call the same
// function.

void installFontSubstitutions();
