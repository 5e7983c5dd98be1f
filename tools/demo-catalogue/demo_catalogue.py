#!/usr/bin/env python3
"""The studio server's demo catalogue: classes, routines, exercises, guides, playlists, tracks,
and the media they point at (class artwork, routine clips, track audio, the customers' app
icons and welcome images).

    demo_catalogue.py data [--out tools/studio-server/data/catalogue.json]
        writes the catalogue (small JSON, kept in the repository). Reproducible: the same
        script always writes the same file.
    demo_catalogue.py media --catalogue FILE --out DIR
        generates every file of the catalogue's "media" list into DIR with gst-launch-1.0
        (tones and noise as Ogg Vorbis or FLAC, VP8/WebM clips, PNG and JPEG pictures).
        Nothing is copied from anywhere. Files already there are kept; DIR/.stamp records the
        list it was made from, so a second run with the same list does nothing.

Media links in the catalogue read "{base}/media/<path>"; the server puts its own address in
place of "{base}" and serves <path> from the media folder.
"""
import argparse
import hashlib
import json
import os
import random
import subprocess
import sys
from datetime import datetime, timedelta, timezone

BASE = "{base}/media/"
SEED = 20261217


def iso(dt):
    return dt.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


# --- customers (studios.json holds their codes, ids and app texts) --------------------------

CUSTOMERS = [
    # code, programs (id, template key), colours (foreground, background) for pictures
    ("HARBOR", [(501, "TEMPLATE_A"), (502, "TEMPLATE_B")], (0xFF896EC7, 0xFF176B74)),
    ("NORTHF", [(503, "TEMPLATE_C")], (0xFFE07A5F, 0xFF3D405B)),
    ("EMBERR", [(504, "TEMPLATE_D")], (0xFFF2CC8F, 0xFF81B29A)),
]
# Portrait launch sizes whose welcome images the customers offer: size text -> pixels.
WELCOME_SIZES = {
    "320x568-568h@2x": (640, 1136),
    "375x667-750h@2x": (750, 1334),
    "768x1024@2x": (1536, 2048),
}

# --- exercise rows per template kind (A: 2 columns, B: 3, C: 4, D: 7) -----------------------

MOVES = ["Goblet squat", "Reverse lunge", "Bird dog", "Dead bug", "Glute bridge",
         "Plank shoulder tap", "Side plank", "Hollow hold", "Cat-cow", "Hip hinge",
         "Wall sit", "Bear crawl", "Superman", "Clamshell", "Calf raise", "Mountain climber",
         "Thread the needle", "Pallof press", "Step-up", "Inchworm"]
RIDES = ["Seated climb", "Standing climb", "Jumps", "Sprint", "Recovery spin", "Tempo",
         "Hill repeats", "Flat road", "Out of the saddle", "Cadence drill"]
SHADES = ["#f4f0fb", "#e8f6f5", "#fdf1e7", "#eef3fb", "#33896ec7", "#1a3fb8af"]


def exercise_columns(rng, template, n):
    move = rng.choice(MOVES)
    if template == "TEMPLATE_A":
        return ["**%s**" % move, "%d reps, slow on the way down" % rng.choice([8, 10, 12])]
    if template == "TEMPLATE_B":
        return [move, "%d × %d" % (rng.choice([2, 3, 4]), rng.choice([8, 10, 12, 15])),
                rng.choice(["Keep the ribs down", "Breathe out on the effort", "  ", None,
                            "Soft knees, *long* spine"])]
    if template == "TEMPLATE_C":
        return [move, "%d sets" % rng.choice([2, 3]), "%ds" % rng.choice([30, 40, 45, 60]),
                rng.choice(["Light springs", "Use the box", "", "Hold the last rep"])]
    # TEMPLATE_D: a ride sheet
    return ["%d:00" % (2 * n), rng.choice(RIDES),
            "RPM %d" % rng.choice([70, 80, 90, 100, 110]), "Z%d" % rng.choice([2, 3, 4, 5]),
            "%d" % rng.choice([60, 70, 80, 90]), rng.choice(["", "+1", "+2"]),
            rng.choice(["Stay seated", "Add a quarter turn", None, "Smooth pedal stroke"])]


def exercises_for(rng, template, next_id, count):
    rows = []
    for n in range(count):
        kind = rng.random()
        if n > 0 and kind < 0.15:
            rows.append({"id": next_id(), "exercise_cols": [], "style": {"divider": True}})
            continue
        row = {"id": next_id(), "exercise_cols": exercise_columns(rng, template, n)}
        if kind < 0.55:
            row["style"] = {"divider": False, "shade": rng.choice(SHADES)}
        elif kind < 0.7:
            row["style"] = {"divider": False}
        rows.append(row)
    return rows


# --- tracks ------------------------------------------------------------------------------

TITLES = ["Harbour Lights", "Low Tide", "Salt Air", "Breakwater", "Driftwood", "Northern Line",
          "Slow Burn", "Ember Road", "Crosswind", "Quayside", "Lantern", "Undertow",
          "Headland", "First Light", "Cold Water", "Signal Fire", "Long Shore", "Beacon",
          "Shallows", "Riptide", "Estuary", "Seawall", "Pier Lights", "Morning Swell",
          "High Water", "Tidemark", "Lighthouse", "Harbour Bell", "Open Sea", "Spindrift",
          "Keel", "Halyard", "Mooring", "Fathom", "Landfall", "Sounding"]
ARTISTS = ["The Quay Collective", "Mara Lindqvist", "Tidal Sound", "Osei & Vale",
           "Northbound", "Lumen Drift"]
GENRES = ["Electronic", "House", "Ambient", "Pop", "Drum & Bass", "Downtempo"]
WAVES = [("sine", 440), ("triangle", 330), ("sine", 523), ("square", 220), ("pink-noise", 0),
         ("sine", 392), ("triangle", 262), ("white-noise", 0)]


def make_tracks(rng, media):
    tracks = []
    # Every track has its own length: 4 s to a minute, no two alike.
    lengths = rng.sample(range(4, 61), len(TITLES))
    for i, title in enumerate(TITLES):
        track_id = 701 + i
        seconds = lengths[i]
        ext = "flac" if i % 6 == 5 else "ogg"
        wave, freq = WAVES[i % len(WAVES)]
        path = "tracks/%d.%s" % (track_id, ext)
        media.append({"path": path, "kind": "audio", "seconds": seconds, "wave": wave,
                      "freq": freq + 7 * i if freq else 0})
        tracks.append({
            "id": track_id, "title": title, "artist": rng.choice(ARTISTS), "time": seconds,
            "bpm": rng.choice([96, 110, 120, 124, 128, 132, 140, 170]),
            "play_count": rng.randrange(0, 5000), "likes_count": rng.randrange(0, 800),
            "genre": rng.choice(GENRES),
            "category": rng.choice(["Warm-up", "Main set", "Cool-down", "Intervals"]),
            "audio_url": BASE + path,
        })
    return tracks


# --- the catalogue -------------------------------------------------------------------------

CLASS_NAMES = {
    501: ["Core Foundations", "Morning Mobility", "Spine & Breath", "Deep Core Flow",
          "Hip Opener", "Balance Lab", "Core Burn 20", "Slow Strength", "Stability Circuit",
          "Posture Reset", "Rotation Flow", "Sunday Stretch", "Glute Focus", "Express Core",
          "Long Hold Flow", "Desk Break"],
    502: ["Tide Climb 30", "Coastal Sprint", "Harbour Hills", "Endurance Ride",
          "Cadence Builder", "Rhythm Ride", "Power Intervals", "Recovery Spin",
          "Headwind 45", "Low Tide Tempo", "Pyramid Ride", "Lighthouse Climb"],
    503: ["Reformer Basics", "Spring Strength", "Mat Pilates 30", "Pilates Flow"],
    504: ["Ember Ride", "Forge Intervals", "Slow Burn Climb", "Spark Sprint"],
}
ROUTINE_NAMES = ["Warm-up", "Activation", "Block A", "Block B", "Finisher", "Cool-down",
                 "Mobility", "Main set"]
PATTERNS = ["gradient", "circular", "spokes", "pinwheel", "zone-plate", "checkers-8", "bar",
            "ball", "smpte75", "colors"]


def build():
    rng = random.Random(SEED)
    media = []
    tracks = make_tracks(rng, media)
    ids = {"routine": 2000, "exercise": 30000, "guide": 900, "playlist": 600}

    def next_id(kind):
        ids[kind] += 1
        return ids[kind]

    classes, playlists = [], []
    start = datetime(2026, 3, 2, 8, 0, 0, tzinfo=timezone.utc)
    # Five classes edited together on one second (a batch edit on the server).
    batch_edit = datetime(2026, 11, 20, 12, 0, 0, tzinfo=timezone.utc)
    class_id = 1000
    n = 0
    for code, programs, colours in CUSTOMERS:
        for program_id, template in programs:
            for name in CLASS_NAMES[program_id]:
                class_id += 1
                n += 1
                released = start + timedelta(days=8 * n + rng.randrange(0, 5),
                                             hours=rng.randrange(0, 10))
                created = released - timedelta(days=rng.randrange(2, 20), minutes=rng.randrange(60))
                updated = released + timedelta(days=rng.randrange(0, 40), seconds=rng.randrange(86400))
                if n % 7 == 3:
                    updated = batch_edit
                if n % 11 == 0:
                    # Released on the same second as the class before it.
                    released = datetime.fromisoformat(classes[-1]["release_date"].replace("Z", "+00:00"))
                now = datetime(2026, 12, 15, tzinfo=timezone.utc)
                updated = min(max(updated, released), now)
                artwork = "classes/%d.jpg" % class_id
                media.append({"path": artwork, "kind": "image", "width": 640, "height": 360,
                              "pattern": PATTERNS[class_id % len(PATTERNS)],
                              "foreground": colours[0], "background": colours[1]})
                routine_count = rng.randrange(3, 7)
                routines = []
                for r in range(routine_count):
                    routine_id = next_id("routine")
                    routine = {
                        "id": routine_id,
                        "name": ROUTINE_NAMES[r % len(ROUTINE_NAMES)],
                        "short_description": rng.choice([
                            "Move slowly and keep breathing.",
                            "Three rounds, rest 30 seconds between them.",
                            "Focus on **control**, not speed.", "", "   "]),
                        "description": "Part %d of %s." % (r + 1, name),
                        "total_time": rng.randrange(120, 900),
                        "video_url": None,
                        # The first routine has four rows, or none at all now and then
                        # (an empty exercise sheet); the others three to eight.
                        "exercises": exercises_for(rng, template, lambda: next_id("exercise"),
                                                   rng.randrange(3, 9) if r else 0 if n % 9 == 4 else 4),
                    }
                    if (class_id + r) % 9 == 0:
                        clip = "routines/%d.webm" % routine_id
                        media.append({"path": clip, "kind": "video", "seconds": 2 + r % 3,
                                      "pattern": PATTERNS[(class_id + r) % len(PATTERNS)]})
                        routine["video_url"] = BASE + clip
                    if r == 1:
                        routine["guide"] = {"id": next_id("guide"),
                                            "name": "How to set up for %s" % routine["name"],
                                            "description": "<p>Set up your space before you start.</p>",
                                            "artwork_url": BASE + artwork, "video_url": None}
                    routines.append(routine)
                klass = {
                    "id": class_id, "program_id": program_id, "name": name,
                    "description": "A %d-part class from the %s programme." % (routine_count, code),
                    "status": "PUBLISHED", "complete": True,
                    "release_date": iso(released), "created_at": iso(created),
                    "updated_at": iso(updated), "artwork_url": BASE + artwork,
                    "total_time": sum(r["total_time"] for r in routines),
                    "routines": routines,
                }
                if n % 4 != 2:
                    klass["guide"] = {"id": next_id("guide"), "name": "About %s" % name,
                                      "description": "<p>What you need: a mat and some water.</p>",
                                      "artwork_url": BASE + artwork, "video_url": None}
                if n % 8 != 5:
                    integrated = n % 3 != 0
                    playlist_id = next_id("playlist")
                    count = routine_count if integrated else rng.randrange(3, 9)
                    picked = rng.sample(tracks, count)
                    if not integrated and n % 6 == 3:
                        picked[-1] = picked[0]  # one track twice in a playlist
                    mode = "INTEGRATED" if integrated else "OPEN"
                    playlists.append({"id": playlist_id, "name": "%s mix" % name, "mode": mode,
                                      "tracks": [t["id"] for t in picked]})
                    klass["playlist"] = {"id": playlist_id, "mode": mode}
                if n in (6, 13, 27):
                    klass["archived"] = True
                if n in (4, 18):
                    klass["purchased_by"] = [4311]
                classes.append(klass)

    for code, _programs, colours in CUSTOMERS:
        media.append({"path": "customers/%s/icon.png" % code.lower(), "kind": "image",
                      "width": 152, "height": 152, "pattern": "circular",
                      "foreground": colours[0], "background": colours[1]})
        for size, (w, h) in WELCOME_SIZES.items():
            media.append({"path": "customers/%s/welcome_%s.jpg" % (code.lower(), size),
                          "kind": "image", "width": w, "height": h, "pattern": "gradient",
                          "foreground": colours[0], "background": colours[1]})
    return {"classes": classes, "playlists": playlists, "tracks": tracks, "media": media}


# --- media ---------------------------------------------------------------------------------

def gst(args):
    subprocess.run(["gst-launch-1.0", "-q"] + args, check=True, stdout=subprocess.DEVNULL)


def make_media(item, path):
    kind = item["kind"]
    tmp = path + ".part"
    if kind == "audio":
        rate = 22050
        src = ["audiotestsrc", "wave=%s" % item["wave"], "volume=0.25",
               "samplesperbuffer=%d" % (rate // 10), "num-buffers=%d" % (item["seconds"] * 10)]
        if item["freq"]:
            src.append("freq=%d" % item["freq"])
        caps = ["!", "audio/x-raw,rate=%d,channels=1" % rate, "!", "audioconvert"]
        if path.endswith(".flac"):
            tail = ["!", "flacenc", "!", "filesink", "location=%s" % tmp]
        else:
            tail = ["!", "vorbisenc", "quality=0.1", "!", "oggmux", "!", "filesink",
                    "location=%s" % tmp]
        gst(src + caps + tail)
    elif kind == "video":
        gst(["videotestsrc", "pattern=%s" % item["pattern"], "num-buffers=%d" % (item["seconds"] * 15),
             "!", "video/x-raw,width=320,height=180,framerate=15/1", "!", "videoconvert", "!",
             "vp8enc", "deadline=1", "target-bitrate=200000", "!", "webmmux", "!",
             "filesink", "location=%s" % tmp])
    elif kind == "image":
        enc = "pngenc" if path.endswith(".png") else "jpegenc"
        gst(["videotestsrc", "pattern=%s" % item["pattern"], "num-buffers=1",
             "foreground-color=%d" % item.get("foreground", 0xFFFFFFFF),
             "background-color=%d" % item.get("background", 0xFF000000),
             "!", "video/x-raw,width=%d,height=%d" % (item["width"], item["height"]), "!",
             "videoconvert", "!", enc, "!", "filesink", "location=%s" % tmp])
    else:
        raise ValueError("unknown media kind %r" % kind)
    os.replace(tmp, path)


def media(catalogue_path, out):
    with open(catalogue_path, encoding="utf-8") as f:
        items = json.load(f)["media"]
    digest = hashlib.sha256(json.dumps(items, sort_keys=True).encode()).hexdigest()
    stamp = os.path.join(out, ".stamp")
    if os.path.exists(stamp) and open(stamp).read().strip() == digest:
        return
    made = 0
    for item in items:
        path = os.path.join(out, item["path"])
        if os.path.exists(path):
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        make_media(item, path)
        made += 1
    with open(stamp, "w") as f:
        f.write(digest + "\n")
    print("demo media: %d files made in %s" % (made, out))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    data = sub.add_parser("data")
    data.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..",
                                                    "studio-server", "data", "catalogue.json"))
    med = sub.add_parser("media")
    med.add_argument("--catalogue", required=True)
    med.add_argument("--out", required=True)
    args = parser.parse_args()
    if args.command == "data":
        with open(args.out, "w", encoding="utf-8") as f:
            json.dump(build(), f, indent=1, ensure_ascii=False)
            f.write("\n")
        print(args.out)
    else:
        media(args.catalogue, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
