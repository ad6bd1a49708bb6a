// The demo light apps: a bridge call helper and the small lists the pages show.
function callNative(action, args, show) {
  if (!window.cfnbridge) { show({ code: -1, message: '不在澄帆中打开，无法调用原生能力' }); return; }
  window.cfnbridge.exec(function (result) { show(result); }, function (error) { show(error); },
                        'vantrelplugin', action, args || []);
}

function showIn(id) {
  return function (value) { document.getElementById(id).textContent = JSON.stringify(value, null, 2); };
}

// For actions whose success the user sees (a sheet that opens): only a refusal's words are shown.
function showFailureIn(id) {
  return function (value) {
    var failed = !value || value.code !== 0;
    document.getElementById(id).textContent = failed ? (value && value.message) || '操作失败' : '';
  };
}

function fillList(id, rows) {
  var list = document.getElementById(id);
  rows.forEach(function (row) {
    var item = document.createElement('div');
    item.className = 'row';
    item.innerHTML = '<span></span><span class="muted"></span>';
    item.children[0].textContent = row[0];
    item.children[1].textContent = row[1];
    list.appendChild(item);
  });
}

// The demo apps that only list things; app.html?code=<app code> shows one of them.
var DEMO_APPS = {
  "notice": {
    "title": "公司公告",
    "rows": [
      [
        "2026年度工作会议通知",
        "12-01"
      ],
      [
        "关于冬季安全生产检查的通知",
        "11-28"
      ],
      [
        "澄帆置业新项目开盘公告",
        "11-20"
      ]
    ]
  },
  "approval": {
    "title": "审批",
    "rows": [
      [
        "费用报销 · 王伟",
        "待审批"
      ],
      [
        "请假申请 · 李芳",
        "已通过"
      ],
      [
        "合同会签 · 张娜",
        "审批中"
      ]
    ]
  },
  "attendance": {
    "title": "考勤打卡",
    "rows": [
      [
        "上班打卡",
        "08:52"
      ],
      [
        "下班打卡",
        "未打卡"
      ]
    ]
  },
  "sales": {
    "title": "销售日报",
    "rows": [
      [
        "今日来访",
        "36 组"
      ],
      [
        "今日认购",
        "8 套"
      ],
      [
        "本月签约",
        "52 套"
      ]
    ]
  },
  "customers": {
    "title": "客户管理",
    "rows": [
      [
        "刘先生 · 意向三居",
        "A 级"
      ],
      [
        "陈女士 · 意向两居",
        "B 级"
      ],
      [
        "杨先生 · 首次来访",
        "C 级"
      ]
    ]
  },
  "projects": {
    "title": "工程进度",
    "rows": [
      [
        "澄帆·江畔 一期",
        "主体封顶"
      ],
      [
        "澄帆·云著 二期",
        "基础施工"
      ],
      [
        "澄帆·湖院",
        "竣工验收"
      ]
    ]
  }
};

DEMO_APPS["help"] = {
  "title": "帮助中心",
  "rows": [
    ["如何添加常用应用", "工作台 → 编辑"],
    ["如何设置手势密码", "我的 → 设置"],
    ["收不到验证码怎么办", "查看服务器日志"],
    ["如何反馈问题", "摇一摇"]
  ]
};

// What the messages of the demo streams link to: an article of 公司公告, one approval, a tab of
// the approval menu.
var ARTICLES = {
  "1": ["集团年度工作会议圆满召开", "会议总结了全年工作，部署了新一年的经营目标。"],
  "10": ["华东项目开盘在即", "本期要闻：华东项目开盘在即。"],
  "11": ["安全生产月活动通知", "本期要闻：安全生产月活动通知。"],
  "12": ["新员工入职培训安排", "本期要闻：新员工入职培训安排。"],
  "13": ["第三季度销售冠军揭晓", "本期要闻：第三季度销售冠军揭晓。"]
};
var APPROVALS = {
  "1": ["材料采购付款申请", [["单号", "SP2026-1"], ["金额", "128,000.00 元"], ["状态", "待审批"]]],
  "2": ["出差报销审批", [["单号", "SP2026-2"], ["金额", "3,560.00 元"], ["状态", "已通过"]]]
};
var APPROVAL_TABS = {
  "todo": ["待我审批", "待审批"],
  "mine": ["我发起的", null],
  "done": ["已审批", "已通过"],
  "cc": ["抄送我的", "审批中"]
};

// The page an address names: the app's list, or the article, approval or tab it points at.
function demoPage(params) {
  var code = params.get('code');
  var app = DEMO_APPS[code] || { title: '未知应用', rows: [] };
  var article = ARTICLES[params.get('article')];
  if (code === 'notice' && article) return { title: article[0], rows: [[article[1], '']] };
  var approval = APPROVALS[params.get('item')];
  if (code === 'approval' && approval) return { title: approval[0], rows: approval[1] };
  var tab = APPROVAL_TABS[params.get('tab')];
  if (code === 'approval' && tab) {
    return { title: '审批 · ' + tab[0], rows: app.rows.filter(function (row) { return !tab[1] || row[1] === tab[1]; }) };
  }
  return app;
}

function showDemoApp() {
  var page = demoPage(new URLSearchParams(location.search));
  document.title = page.title;
  document.getElementById('title').textContent = page.title;
  fillList('list', page.rows);
}
