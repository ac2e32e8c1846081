# Draws the main window's pictures as SVG into the given folder: python3 draw_pictures.py src/ui/widgets/pictures
import os, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
FONT = 'font-family="DejaVu Sans"'

def svg(name, w, h, body, defs=''):
    with open(os.path.join(out, name + '.svg'), 'w') as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" width="{w}" height="{h}" viewBox="0 0 {w} {h}">\n')
        if defs:
            f.write(f'<defs>{defs}</defs>\n')
        f.write(body.strip() + '\n</svg>\n')

def vgrad(id, stops):
    s = ''.join(f'<stop offset="{o}" stop-color="{c}"/>' for o, c in stops)
    return f'<linearGradient id="{id}" x1="0" y1="0" x2="0" y2="1">{s}</linearGradient>'

def rgrad(id, stops, cx=0.5, cy=0.5, r=0.5):
    s = ''.join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in stops)
    return f'<radialGradient id="{id}" cx="{cx}" cy="{cy}" r="{r}">{s}</radialGradient>'

BAR = vgrad('bar', [(0, '#3C3C3E'), (0.55, '#2B2B2C'), (1, '#202021')])
BTN = vgrad('btn', [(0, '#4C4C4F'), (1, '#353537')])
HEAD = vgrad('head', [(0, '#3A3A3C'), (1, '#2A2A2B')])
GLOW = rgrad('glow', [(0, '#4DA3FF', 0.45), (0.6, '#2F7FE0', 0.15), (1, '#2F7FE0', 0)])

# Top bar strip: a dark bar with a well around the search box.
svg('top_strip', 2500, 55, '''
<rect width="2500" height="55" fill="url(#bar)"/>
<rect y="0" width="2500" height="1" fill="#505052"/>
<rect y="48" width="2500" height="1" fill="#151516"/>
<rect x="4.5" y="8.5" width="213" height="30" rx="3" fill="#222223" stroke="#151516"/>
<rect x="5" y="37.5" width="212" height="1" fill="#454547"/>
''', BAR)

# Bottom bar tile, 489 x 48.
svg('bottom_tile', 489, 48, '''
<rect width="489" height="48" fill="url(#tile)"/>
<rect width="489" height="1" fill="#121213"/>
<rect y="1" width="489" height="1" fill="#47474A"/>
''', vgrad('tile', [(0, '#38383A'), (0.5, '#2A2A2B'), (1, '#1C1C1D')]))

def top_button(name, w, glyph):
    svg(name, w, 21, f'''
<rect x="0.5" y="0.5" width="{w-1}" height="20" rx="3" fill="url(#btn)" stroke="#18181A"/>
<rect x="2" y="1.5" width="{w-4}" height="1" fill="#5E5E62"/>
{glyph}
''', BTN)

top_button('btn_add', 33, '<path d="M16.5 5.5v10M11.5 10.5h10" stroke="#DCDCDC" stroke-width="2.4" stroke-linecap="round" fill="none"/>')
top_button('btn_download', 33, '''<path d="M16.5 4.5v8" stroke="#DCDCDC" stroke-width="2.4" stroke-linecap="round" fill="none"/>
<path d="M12 10.5l4.5 5 4.5-5z" fill="#DCDCDC"/><rect x="11" y="16.5" width="11" height="1.6" rx="0.8" fill="#9FC9FF"/>''')
top_button('btn_news', 45, f'<text x="22.5" y="14.5" text-anchor="middle" {FONT} font-size="9.5" font-weight="bold" fill="#DCDCDC">NEWS</text>')
top_button('btn_menu', 33, '<path d="M11.5 6.5h10M11.5 10.5h10M11.5 14.5h10" stroke="#DCDCDC" stroke-width="2" stroke-linecap="round" fill="none"/>')
top_button('btn_user', 45, f'<text x="22.5" y="14.5" text-anchor="middle" {FONT} font-size="9.5" font-weight="bold" fill="#DCDCDC">USER</text>')

svg('btn_playlist_add', 24, 24, '''
<rect x="2.5" y="2.5" width="19" height="19" rx="3" fill="url(#btn)" stroke="#18181A"/>
<path d="M12 7v10M7 12h10" stroke="#DCDCDC" stroke-width="2.2" stroke-linecap="round" fill="none"/>
''', BTN)

# Transport buttons. The bottom bar shows them from y = -1, so the bar's middle is at y = 23.5.
CY = 23.5
def skip(name, w, flip, on):
    colour = '#FFFFFF' if on else '#BDBDBD'
    glow = f'<circle cx="{w/2}" cy="{CY}" r="14" fill="url(#glow)"/>' if on else ''
    g = f'<rect x="-6" y="-6" width="2.6" height="12" rx="0.8" fill="{colour}"/><path d="M-2.5 0L6 -6V6z" fill="{colour}"/>'
    t = f'translate({w/2} {CY})' + (' scale(-1 1)' if flip else '')
    svg(name, w, 50, f'{glow}<g transform="{t}">{g}</g>', GLOW)

skip('prev_off', 31, False, False)
skip('prev_on', 31, False, True)
skip('next_off', 31, True, False)
skip('next_on', 31, True, True)

def round_button(name, glyph, on):
    fill = 'url(#on)' if on else 'url(#off)'
    colour = '#FFFFFF' if on else '#E2E2E2'
    defs = vgrad('off', [(0, '#525256'), (1, '#2A2A2C')]) + vgrad('on', [(0, '#5AAEFF'), (1, '#1D64C4')]) + GLOW
    glow = f'<circle cx="20.5" cy="{CY}" r="20" fill="url(#glow)"/>' if on else ''
    svg(name, 41, 50, f'''{glow}
<circle cx="20.5" cy="{CY}" r="15" fill="{fill}" stroke="#111112"/>
<circle cx="20.5" cy="{CY}" r="13.6" fill="none" stroke="#FFFFFF" stroke-opacity="0.12"/>
<g fill="{colour}">{glyph}</g>''', defs)

PLAY = f'<path d="M17 {CY-7}L27.5 {CY}L17 {CY+7}z"/>'
PAUSE = f'<rect x="15" y="{CY-6.5}" width="4" height="13" rx="1"/><rect x="22" y="{CY-6.5}" width="4" height="13" rx="1"/>'
round_button('play_off', PLAY, False)
round_button('play_over', PLAY, True)
round_button('stop_off', PAUSE, False)
round_button('stop_over', PAUSE, True)

# Volume area: quiet speaker left of the bar, loud one right of it, dividers at both ends.
def speaker(x, y, colour):
    return f'<path d="M{x} {y+3}h2.5l3.5-3v10l-3.5-3h-2.5z" fill="{colour}"/>'
svg('volume_area', 109, 88, f'''
<rect x="0" y="6" width="1" height="33" fill="#151516"/><rect x="1" y="6" width="1" height="33" fill="#444446"/>
<rect x="107" y="6" width="1" height="33" fill="#151516"/><rect x="108" y="6" width="1" height="33" fill="#444446"/>
{speaker(3.5, 20, '#9A9A9A')}
{speaker(91, 20, '#BDBDBD')}
<path d="M99 22.2a3.6 3.6 0 0 1 0 5.6M101 20.2a6.4 6.4 0 0 1 0 9.6" stroke="#BDBDBD" stroke-width="1.2" fill="none" stroke-linecap="round"/>
''')

# Shuffle and repeat, off in grey, on in blue with a glow.
def mode(name, w, glyph, on):
    colour = '#5AAEFF' if on else '#8E8E8E'
    glow = f'<circle cx="{w/2}" cy="22.5" r="{min(w,30)/2}" fill="url(#glow)"/>' if on else ''
    svg(name, w, 45, glyph(colour, glow), GLOW)

def shuffle_glyph(c, glow):
    return f'''{glow}
<g fill="none" stroke="{c}" stroke-width="1.8" stroke-linecap="round">
<path d="M12 17h4c5 0 7 11 12 11h3"/><path d="M12 28h4c5 0 7-11 12-11h3"/></g>
<path d="M30.5 13.8L34.5 17L30.5 20.2z M30.5 24.8L34.5 28L30.5 31.2z" fill="{c}"/>'''

def repeat_glyph(c, glow):
    return f'''{glow}
<g fill="none" stroke="{c}" stroke-width="1.8" stroke-linecap="round">
<path d="M8 21v-1.5a3 3 0 0 1 3-3h7"/><path d="M20 24v1.5a3 3 0 0 1-3 3h-7"/></g>
<path d="M17.5 13.5L21.5 16.5L17.5 19.5z M10.5 25.5L6.5 28.5L10.5 31.5z" fill="{c}"/>'''

mode('shuffle_off', 44, shuffle_glyph, False)
mode('shuffle_on', 44, shuffle_glyph, True)
mode('repeat_off', 28, repeat_glyph, False)
mode('repeat_on', 28, repeat_glyph, True)

# Vertical separator of the left column (stretched to the column's height).
svg('separator', 9, 600, '''
<rect width="9" height="600" fill="#2D2D2D"/>
<rect x="3" width="1" height="600" fill="#1A1A1B"/>
<rect x="4" width="1" height="600" fill="#3E3E40"/>
''')

def heading(title, w, glyph=''):
    return f'''<rect width="{w}" height="26" fill="url(#head)"/>
<rect width="{w}" height="1" fill="#4A4A4C"/><rect y="25" width="{w}" height="1" fill="#18181A"/>
{glyph}
<text x="{26 if glyph else 9}" y="17.5" {FONT} font-size="11" font-weight="bold" fill="#B5B5B5">{title}</text>'''

NOTE_GLYPH = '<g transform="translate(9 6)"><path d="M4 11.5V2.5l8-2v9" stroke="#84BBFF" stroke-width="1.6" fill="none"/><circle cx="2.6" cy="11.6" r="2.4" fill="#84BBFF"/><circle cx="10.6" cy="9.6" r="2.4" fill="#84BBFF"/></g>'
STAR_GLYPH = '<path transform="translate(16 13)" d="M0 -7L2 -2.3L7 -2.2L3.1 1L4.4 6L0 3.1L-4.4 6L-3.1 1L-7 -2.2L-2 -2.3z" fill="#84BBFF"/>'

def frame(name, title, glyph):
    svg(name, 213, 213, f'''
<rect width="213" height="213" fill="#1B1B1C"/>
{heading(title, 213, glyph)}
<rect x="0.5" y="26.5" width="212" height="186" fill="none" stroke="#111112"/>
''', HEAD)

frame('frame_albumart', 'Albumart', NOTE_GLYPH)
frame('frame_aow', 'Artist of the week', STAR_GLYPH)

svg('playlist_heading', 222, 26, heading('Playlist', 222, '<g transform="translate(1 0)">' + NOTE_GLYPH + '</g>'), HEAD)

# A dark record: what the cover pictures show until a picture arrives.
grooves = ''.join(f'<circle cx="106" cy="95" r="{r}" fill="none" stroke="#232325" stroke-width="0.8"/>' for r in range(34, 80, 5))
svg('disc', 212, 190, f'''
<rect width="212" height="190" fill="url(#bg)"/>
<circle cx="106" cy="95" r="80" fill="#0F0F10" stroke="#2C2C2E"/>
{grooves}
<path d="M106 95L166 42A80 80 0 0 1 184 78z" fill="#FFFFFF" fill-opacity="0.05"/>
<path d="M106 95L46 148A80 80 0 0 1 28 112z" fill="#FFFFFF" fill-opacity="0.04"/>
<circle cx="106" cy="95" r="26" fill="url(#label)"/>
<circle cx="106" cy="95" r="26" fill="none" stroke="#0B2A55"/>
<circle cx="106" cy="95" r="3.2" fill="#0F0F10"/>
''', rgrad('bg', [(0, '#262628', 1), (1, '#18181A', 1)], r=0.7) + vgrad('label', [(0, '#4A90E2'), (1, '#1B4E94')]))

# The built-in picture of a track without album art.
svg('noalbum', 200, 200, f'''
<rect width="200" height="200" fill="url(#bg)"/>
<rect x="0.5" y="0.5" width="199" height="199" fill="none" stroke="#333335"/>
<g transform="translate(100 84)" fill="#5C5C60" stroke="#5C5C60">
<path d="M-10 24V-22l30 -8v44" stroke-width="5" fill="none"/>
<ellipse cx="-18" cy="24" rx="10" ry="8"/><ellipse cx="12" cy="16" rx="10" ry="8"/></g>
<text x="100" y="150" text-anchor="middle" {FONT} font-size="13" fill="#76767A">No album art</text>
''', rgrad('bg', [(0, '#2A2A2C', 1), (1, '#1A1A1B', 1)], r=0.7))

# Image list, 16 x 16.
svg('icon_nowplaying', 16, 16, '''
<circle cx="8" cy="8" r="7.2" fill="url(#b)" stroke="#0E3F80" stroke-width="0.8"/>
<path d="M6.3 4.6L11.6 8L6.3 11.4z" fill="#FFFFFF"/>
''', vgrad('b', [(0, '#6AB8FF'), (1, '#1C66CC')]))
svg('icon_playlist', 16, 16, '''
<path d="M3.5 1.5h6l3 3v10h-9z" fill="#D9D9D9" stroke="#7E7E7E"/>
<path d="M9.5 1.5v3h3" fill="#B0B0B0" stroke="#7E7E7E"/>
<path d="M7.5 11.5V6.8l3-0.8v4.6" stroke="#2F6FC4" stroke-width="1.1" fill="none"/>
<circle cx="6.6" cy="11.6" r="1.3" fill="#2F6FC4"/><circle cx="9.6" cy="10.8" r="1.3" fill="#2F6FC4"/>
''')
svg('icon_plus', 16, 16, '''
<path d="M6 1.5h4v4.5h4.5v4h-4.5v4.5h-4v-4.5h-4.5v-4h4.5z" fill="url(#g)" stroke="#1E6E23" stroke-width="0.8"/>
''', vgrad('g', [(0, '#6BD66F'), (1, '#2E9A34')]))


# Banner of the add-track window's waiting panel, 318 x 34: the window turns it to the right by
# a few columns at a time, so it repeats seamlessly across its width (a wave of level bars).
import math
bars = ''
for i in range(53):
    h = 6 + 9 * (1 + math.sin(i * 2 * math.pi / 53 * 3)) + 3 * (1 + math.sin(i * 2 * math.pi / 53 * 7))
    bars += f'<rect x="{i * 6 + 1}" y="{17 - h / 2:.1f}" width="4" height="{h:.1f}" rx="1.5" fill="url(#lvl)"/>'
svg('add_banner', 318, 34, f'''
<rect width="318" height="34" fill="url(#bg)"/>
<rect width="318" height="1" fill="#47474A"/><rect y="33" width="318" height="1" fill="#121213"/>
{bars}
''', vgrad('bg', [(0, '#303032'), (1, '#1E1E1F')]) + vgrad('lvl', [(0, '#9FD0FF'), (0.5, '#4DA3FF'), (1, '#1C66CC')]))
